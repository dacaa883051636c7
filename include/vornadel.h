/**
 * @file vornadel.h
 * @brief libvornadel: the Vornadel synthesizer and song player as a C library.
 *
 * A song (song text, Standard MIDI File or song blob, with its presets) opens
 * from memory; a player renders it at 44100 Hz, bit for bit what
 * `vornadel-render` writes (or at another rate through a resampler), from the
 * start or from any frame, time or bar; an instrument plays one preset on
 * its own, note by note.
 *
 * **Status and errors.** Every function that can fail returns a
 * ::vornadel_status. The message of the last failure of a handle is read with
 * vornadel_song_error(), vornadel_player_error() or
 * vornadel_instrument_error(); compile errors name the source and its line
 * ("song.txt:12: ..."). A call that fails leaves its handle as it was. The
 * library never prints, exits, aborts or reads the environment.
 *
 * **Memory.** Calls marked "Allocates" may take memory from the heap and take
 * their time; every other call on an existing handle allocates nothing and
 * takes no lock, so it may run on an audio thread: the render calls, note
 * events, solo and mute, levels, position queries and parameter edits (a
 * parameter edit that changes a pad oscillator's table is one exception, see
 * vornadel_player_set_param(); a long render call of a player made with more
 * than one thread is another, see vornadel_player_create(); a render call
 * that passes a bar line without a snapshot once vornadel_player_prepare_seeks()
 * has been called is the last).
 *
 * **Threads.** Separate handles are independent and may be used on separate
 * threads at the same time. One handle is used by one thread at a time. A
 * player copies what it needs from its song: the song may be destroyed once
 * the player exists.
 *
 * **Samples.** Float output is the mix before the 16-bit conversion, as
 * `vornadel-render --float` writes it: a sample of 1.0 becomes
 * ::VORNADEL_PCM_SCALE in 16-bit output (which clamps at 32767).
 */
#ifndef VORNADEL_H
#define VORNADEL_H

#include <stddef.h>
#include <stdint.h>

/** @cond VORNADEL_EXPORT_MARK */
/* Marks the library's functions: exported from the library, imported by its users. */
#if defined(_WIN32) && defined(VORNADEL_BUILDING_DLL)
#define VORNADEL_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(VORNADEL_STATIC)
#define VORNADEL_API __declspec(dllimport)
#elif defined(__GNUC__)
#define VORNADEL_API __attribute__((visibility("default")))
#else
#define VORNADEL_API
#endif
/** @endcond */

#ifdef __cplusplus
extern "C" {
#endif

/** Major version: changes when a call changes its meaning. */
#define VORNADEL_VERSION_MAJOR 0
/** Minor version: changes when calls are added. */
#define VORNADEL_VERSION_MINOR 1
/** Patch version. */
#define VORNADEL_VERSION_PATCH 0

/** Frames per second of every render. */
#define VORNADEL_SAMPLE_RATE 44100
/** Instruments of a player (song tracks); numbered 0..15. */
#define VORNADEL_INSTRUMENTS 16
/** Parameters of an instrument; positions are numbered 0..258. */
#define VORNADEL_PARAMETERS 259
/** Bytes of a preset table: 259 parameters of 14 instruments. */
#define VORNADEL_PRESET_TABLE_BYTES 3626
/** A float sample of 1.0 is this much in 16-bit output. */
#define VORNADEL_PCM_SCALE 4000.0f

/** What a call returns. */
typedef enum vornadel_status {
  VORNADEL_OK = 0,             /**< Done. */
  VORNADEL_ERROR_ARGUMENT = 1, /**< A null pointer, a size or a number out of its range. */
  VORNADEL_ERROR_INPUT = 2,    /**< The song or preset data do not compile; the message says where. */
  VORNADEL_ERROR_MEMORY = 3,   /**< Memory ran out. */
  VORNADEL_ERROR_STATE = 4     /**< The call does not apply (a bar of a song without bars). */
} vornadel_status;

/** A song with its presets: what players are made from. */
typedef struct vornadel_song vornadel_song;
/** A player over a song: renders the mix of its instruments. */
typedef struct vornadel_player vornadel_player;
/** One instrument on its own, played note by note. */
typedef struct vornadel_instrument vornadel_instrument;

/** One preset source: a name for messages and the text of a preset file. */
typedef struct vornadel_preset_text {
  const char* name; /**< Shown in messages ("pad.preset"); may be null. */
  const char* text; /**< The preset file's text. */
  size_t size;      /**< Bytes of text. */
} vornadel_preset_text;

/** Where a player is. */
typedef struct vornadel_position {
  int64_t frame;  /**< Frames rendered since the song's start. */
  double seconds; /**< The same in seconds. */
  int32_t bar;    /**< Bar sounding (1 is the first), or 0 when the song has no bars. */
  int32_t beat;   /**< Beat of that bar (1 is the first), or 0. */
  int32_t passes; /**< Passes of the song completed. */
} vornadel_position;

/**
 * @brief The library's version as "major.minor.patch".
 * @return A static string; never null.
 */
VORNADEL_API const char* vornadel_version(void);

/**
 * @brief A short English text for a status.
 * @param status Any value.
 * @return A static string; never null.
 */
VORNADEL_API const char* vornadel_status_text(vornadel_status status);

/* ---- Songs ---------------------------------------------------------------------------------- */

/**
 * @brief Makes a song holding the carried song and its presets. Allocates.
 * @param song Receives the handle; set to null on failure.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT (song is null) or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_song_create(vornadel_song** song);

/**
 * @brief Gives back a song and all its memory. Null does nothing.
 * @param song The handle, or null.
 */
VORNADEL_API void vornadel_song_destroy(vornadel_song* song);

/**
 * @brief The message of the song's last failed call.
 * @param song The handle, or null.
 * @return A string owned by the song, valid until its next call; "" after no failure
 *         (and for a null song).
 */
VORNADEL_API const char* vornadel_song_error(const vornadel_song* song);

/**
 * @brief Replaces the song's music with a song text, a Standard MIDI File or a song blob,
 *        decided by content as the song compiler decides. Allocates.
 * @param song The handle.
 * @param bytes The file's bytes.
 * @param size Bytes, at least 1.
 * @param name Source name for messages, e.g. "song.txt"; null gives "song".
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT, ::VORNADEL_ERROR_INPUT (the message names
 *         the source and line, or the byte of a blob) or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_song_load(vornadel_song* song, const void* bytes, size_t size,
                                                const char* name);

/**
 * @brief Compiles preset texts; each preset replaces the column of the instrument it names,
 *        the others keep theirs. Allocates.
 * @param song The handle.
 * @param presets Array of count sources.
 * @param count At least 1.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT, ::VORNADEL_ERROR_INPUT (file and line) or
 *         ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_song_load_presets(vornadel_song* song,
                                                        const vornadel_preset_text* presets, size_t count);

/**
 * @brief Compiles every `*.preset` file of a folder, as vornadel_song_load_presets(). Allocates.
 * @param song The handle.
 * @param folder Path of the folder.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT, ::VORNADEL_ERROR_INPUT (unreadable folder,
 *         no preset, compile error) or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_song_load_preset_folder(vornadel_song* song, const char* folder);

/**
 * @brief Replaces all presets with a preset table. Allocates.
 * @param song The handle.
 * @param table ::VORNADEL_PRESET_TABLE_BYTES bytes, each 0..100.
 * @param size Must be ::VORNADEL_PRESET_TABLE_BYTES.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_INPUT (the byte that is wrong).
 */
VORNADEL_API vornadel_status vornadel_song_load_preset_table(vornadel_song* song, const void* table,
                                                             size_t size);

/* ---- Players -------------------------------------------------------------------------------- */

/**
 * @brief Makes a player at the start of the song. Allocates (and builds the pad tables, which
 *        takes a moment).
 * @param song The song; the player copies it.
 * @param threads Threads to render on (the renderer's parallel path, the same bits): 1..16; 1
 *        renders everything on the caller's. A render call of more than 3300 frames while no
 *        instrument is muted or left out by a solo, seeks and vornadel_player_prepare_seeks(),
 *        use them; such a render call allocates and starts its threads.
 * @param player Receives the handle; set to null on failure.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_create(const vornadel_song* song, int32_t threads,
                                                    vornadel_player** player);

/**
 * @brief Gives back a player and all its memory. Null does nothing.
 * @param player The handle, or null.
 */
VORNADEL_API void vornadel_player_destroy(vornadel_player* player);

/**
 * @brief The message of the player's last failed call.
 * @param player The handle, or null.
 * @return A string owned by the player; "" after no failure (and for a null player).
 */
VORNADEL_API const char* vornadel_player_error(const vornadel_player* player);

/**
 * @brief Renders the next frames as interleaved float stereo (left, right). The song loops.
 * @param player The handle.
 * @param samples Room for 2 x frames floats.
 * @param frames Frames to render; 0 does nothing.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_player_render_float(vornadel_player* player, float* samples,
                                                          size_t frames);

/**
 * @brief Renders the next frames as interleaved 16-bit stereo, the bytes of `vornadel-render`'s WAV.
 * @param player The handle.
 * @param samples Room for 2 x frames values.
 * @param frames Frames to render; 0 does nothing.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_player_render_s16(vornadel_player* player, int16_t* samples,
                                                        size_t frames);

/**
 * @brief Moves to a frame of the song: the following render equals the same frames of a render
 *        from the start. Allocates. Each instrument goes back to its snapshot at the nearest
 *        bar line at or before the frame (or stays where it is, when that is nearer) and renders
 *        silently from there, taking the snapshots of the bar lines it passes; the first seek
 *        takes them from the song's start (see vornadel_player_prepare_seeks()). After
 *        a parameter or preset edit the player starts again from the song's start with the
 *        edits, so a seek then gives what a new player with them gives.
 * @param player The handle.
 * @param frame 0 or more, below 2^31 - 1000.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_seek_frame(vornadel_player* player, int64_t frame);

/**
 * @brief Moves to a time, the nearest frame, as vornadel_player_seek_frame().
 * @param player The handle.
 * @param seconds 0 or more, at most 40000.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_seek_seconds(vornadel_player* player, double seconds);

/**
 * @brief Moves to the start of a bar of the first pass, as `vornadel-render --from BAR`.
 * @param player The handle.
 * @param bar 1..vornadel_player_bar_count().
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT (bar out of range), ::VORNADEL_ERROR_STATE
 *         (the song has no bars: only a song text has them) or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_seek_bar(vornadel_player* player, int32_t bar);

/**
 * @brief Takes the snapshots seeks restore ahead, on the caller's thread (and the player's
 *        other threads), a few bar lines per call so that a host can spread them over its idle
 *        time; the place stays where it is. From the first call on, render calls also take the
 *        snapshot of each bar line of the first pass they pass on the caller's thread, where
 *        none is held: they allocate for it until every bar line is held (left 0). Allocates.
 *
 * The snapshots of the carried song's 104 bar lines take 158 MB; the player takes none
 * past 200 MB (128 MB in the WebAssembly build; seeks then render further). Each bar line costs about what
 * rendering a bar costs. After an edit, the first call starts again from the song's start with the edits.
 * @param player The handle.
 * @param bars Bar lines to take at most in this call; 0 takes none (and reports).
 * @param left Receives the bar lines still without snapshots (0 once all are held or the
 *        memory limit is reached); may be null.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_prepare_seeks(vornadel_player* player, int32_t bars,
                                                           int32_t* left);

/**
 * @brief Frames of one pass of the song, as `vornadel-render --passes 1` renders.
 * @param player The handle.
 * @param frames Receives the count (0 when the song renders no whole pass).
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_player_pass_frames(const vornadel_player* player, int64_t* frames);

/**
 * @brief Bars of the first pass: the bar grid's length (0 for a song without bars).
 * @param player The handle.
 * @param bars Receives the count.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_player_bar_count(const vornadel_player* player, int32_t* bars);

/**
 * @brief The frame at which a bar starts: the bar grid.
 * @param player The handle.
 * @param bar 1..vornadel_player_bar_count().
 * @param frame Receives the frame.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_STATE (no bars).
 */
VORNADEL_API vornadel_status vornadel_player_bar_frame(const vornadel_player* player, int32_t bar,
                                                       int64_t* frame);

/**
 * @brief Where the player is: frame, time, bar, beat and passes completed.
 * @param player The handle.
 * @param position Receives the place.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_player_position(const vornadel_player* player,
                                                      vornadel_position* position);

/**
 * @brief Solo of one instrument: while any instrument is soloed, only soloed ones sound.
 * @param player The handle.
 * @param instrument 0..15.
 * @param on 1 to solo, 0 to end it.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_player_set_solo(vornadel_player* player, int32_t instrument,
                                                      int32_t on);

/**
 * @brief Mutes one instrument. It still plays its notes, so it sounds as before when unmuted.
 * @param player The handle.
 * @param instrument 0..15.
 * @param on 1 to mute, 0 to unmute.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_player_set_mute(vornadel_player* player, int32_t instrument,
                                                      int32_t on);

/**
 * @brief Peak level of each instrument in the last 100-frame block rendered (mix units: 1.0 is
 *        ::VORNADEL_PCM_SCALE in 16-bit output), muted ones included.
 * @param player The handle.
 * @param levels Room for count floats.
 * @param count 1..::VORNADEL_INSTRUMENTS; instruments 0..count-1 are given.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_player_levels(const vornadel_player* player, float* levels,
                                                    size_t count);

/**
 * @brief Sets one parameter of one instrument by its preset name ("flt_lp_cutoff",
 *        "osc1_waveform"), in the units a preset file gives it, to the nearest value a preset
 *        can store (as the plugin's controls do). Heard from the next block. Allocates and
 *        takes its time only when it changes the settings of a pad oscillator's table, which
 *        is built again at once.
 * @param player The handle.
 * @param instrument 0..15.
 * @param symbol The parameter's name.
 * @param value The value; a choice takes its number (waveform 6 is the pad).
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT (unknown name, instrument out of range) or
 *         ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_set_param(vornadel_player* player, int32_t instrument,
                                                       const char* symbol, double value);

/**
 * @brief Sets one parameter by its row in the parameter table, as vornadel_player_set_param().
 * @param player The handle.
 * @param instrument 0..15.
 * @param index 0..258, a row a preset can set.
 * @param value The value.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_set_param_index(vornadel_player* player, int32_t instrument,
                                                             int32_t index, double value);

/**
 * @brief Replaces one instrument's preset with a preset text, heard from the next block; the
 *        voices sounding play on with the new settings. Allocates.
 * @param player The handle.
 * @param instrument 0..15.
 * @param preset The preset file; its `instrument =` line is ignored.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT, ::VORNADEL_ERROR_INPUT (file and line) or
 *         ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_set_preset(vornadel_player* player, int32_t instrument,
                                                        const vornadel_preset_text* preset);

/**
 * @brief Sets the rate of what the render calls deliver. At 44100 Hz they deliver the song's own
 *        frames; at another rate its frames from the place on go through the resampler the plugin
 *        plays other rates with, which takes them 100 at a time a little ahead of what it
 *        delivers. Seeks, positions and the bar grid stay in frames at 44100 Hz (the position
 *        counts the frames the resampler has taken); a seek starts the resampler afresh. Render
 *        calls at another rate run on the caller's thread alone. Allocates.
 * @param player The handle.
 * @param rate Frames per second, 8000..192000.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT, ::VORNADEL_ERROR_STATE (this build has no
 *         resampler: only 44100 Hz) or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_set_rate(vornadel_player* player, int32_t rate);

/**
 * @brief Replaces the song and its presets and keeps the place: the player continues at the
 *        frame it was at, exactly as a render of the new song from the start has it there (what
 *        `vornadel-play --watch` does). Allocates and renders silently up to the place.
 * @param player The handle.
 * @param song The new song; the player copies it.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_player_replace_song(vornadel_player* player, const vornadel_song* song);

/* ---- Instruments ---------------------------------------------------------------------------- */

/**
 * @brief Makes an instrument with every parameter at position 0. Allocates.
 * @param instrument Receives the handle; set to null on failure.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_instrument_create(vornadel_instrument** instrument);

/**
 * @brief Gives back an instrument and all its memory. Null does nothing.
 * @param instrument The handle, or null.
 */
VORNADEL_API void vornadel_instrument_destroy(vornadel_instrument* instrument);

/**
 * @brief The message of the instrument's last failed call.
 * @param instrument The handle, or null.
 * @return A string owned by the instrument; "" after no failure (and for a null instrument).
 */
VORNADEL_API const char* vornadel_instrument_error(const vornadel_instrument* instrument);

/**
 * @brief Loads a preset text: every parameter takes the preset's position (0 where the preset
 *        does not set it), and the pad tables are built. Allocates.
 * @param instrument The handle.
 * @param preset The preset file; its `instrument =` line is ignored.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT, ::VORNADEL_ERROR_INPUT (file and line) or
 *         ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_instrument_load_preset(vornadel_instrument* instrument,
                                                             const vornadel_preset_text* preset);

/**
 * @brief Starts a note at a frame of the next render call. Notes start on the 100-frame steps
 *        the program plays in: an offset inside a step starts the note at that step's start, or
 *        at the next step's when an earlier call has already rendered part of that step. Events
 *        of one step play in the order they were given. Up to 256 events wait; more are refused.
 * @param instrument The handle.
 * @param note 0..127 (69 is A-4, 440 Hz; notes above 119 play 119).
 * @param velocity 1..127.
 * @param frame_offset Frames from the start of the next render call.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT (also when 256 events wait).
 */
VORNADEL_API vornadel_status vornadel_instrument_note_on(vornadel_instrument* instrument, int32_t note,
                                                         int32_t velocity, uint32_t frame_offset);

/**
 * @brief Releases a note at a frame of the next render call, as vornadel_instrument_note_on().
 * @param instrument The handle.
 * @param note 0..127.
 * @param frame_offset Frames from the start of the next render call.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_instrument_note_off(vornadel_instrument* instrument, int32_t note,
                                                          uint32_t frame_offset);

/**
 * @brief Releases every held note now, and drops the events waiting.
 * @param instrument The handle.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_instrument_all_notes_off(vornadel_instrument* instrument);

/**
 * @brief Renders the next frames as interleaved float stereo, playing the waiting events.
 * @param instrument The handle.
 * @param samples Room for 2 x frames floats.
 * @param frames Frames to render; 0 does nothing.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_instrument_render_float(vornadel_instrument* instrument, float* samples,
                                                              size_t frames);

/**
 * @brief Sets one parameter by its preset name, as vornadel_player_set_param().
 * @param instrument The handle.
 * @param symbol The parameter's name.
 * @param value The value in the preset file's units.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_instrument_set_param(vornadel_instrument* instrument,
                                                           const char* symbol, double value);

/**
 * @brief Reads the positions of all parameters (0..1; a preset byte n is n x 0.01).
 * @param instrument The handle.
 * @param positions Room for count floats.
 * @param count Must be ::VORNADEL_PARAMETERS.
 * @return ::VORNADEL_OK or ::VORNADEL_ERROR_ARGUMENT.
 */
VORNADEL_API vornadel_status vornadel_instrument_get_positions(const vornadel_instrument* instrument,
                                                               float* positions, size_t count);

/**
 * @brief Writes the positions of all parameters and builds the pad tables they call for.
 *        Allocates when a pad table changes.
 * @param instrument The handle.
 * @param positions count floats, each finite and 0..1.
 * @param count Must be ::VORNADEL_PARAMETERS.
 * @return ::VORNADEL_OK, ::VORNADEL_ERROR_ARGUMENT (nothing written) or ::VORNADEL_ERROR_MEMORY.
 */
VORNADEL_API vornadel_status vornadel_instrument_set_positions(vornadel_instrument* instrument,
                                                               const float* positions, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* VORNADEL_H */
