// CLAP's preset discovery factory and preset-load extension as the CLAP 1.2
// ABI lays them out: the CLAP headers Debian packages (1.1) predate both, so
// the structures are written here, with the ABI's own names, field order,
// types and calling convention. The asserts pin the layout on every target.
#pragma once
#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/version.h>

#include <cstddef>
#include <cstdint>

// The final ids, and the last drafts', which have the same layout: hosts
// written before 1.2 still ask for those.
static constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// Served together with the final id, for hosts that ask for the draft name.
static constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";
static constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
static constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

// A value of 0 means the time is not known.
typedef uint64_t clap_timestamp;  // seconds since 1970, 0 when unknown

// A file location is a path; a plugin location is the plugin itself.
enum clap_preset_discovery_location_kind {
  CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
  CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,  // inside the plugin: the location is null
};

// Separate bits, so one preset or location can carry several at once.
enum clap_preset_discovery_flags {
  CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
  CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
  CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
  CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

// A name like "clap" in abi tells how id is to be read.
typedef struct clap_universal_plugin_id {
  const char* abi;  // "clap", "vst3", ...
  const char* id;
} clap_universal_plugin_id_t;

// The host owns this table: for each preset the plugin calls begin_preset, then the setters for
// that preset, and stops when begin_preset returns false. receiver_data plus ten callbacks make
// the eleven words asserted below.
typedef struct clap_preset_discovery_metadata_receiver {
  void* receiver_data;
  void(CLAP_ABI* on_error)(const struct clap_preset_discovery_metadata_receiver* receiver, int32_t os_error,
                           const char* error_message);
  bool(CLAP_ABI* begin_preset)(const struct clap_preset_discovery_metadata_receiver* receiver,
                               const char* name, const char* load_key);
  void(CLAP_ABI* add_plugin_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                                const clap_universal_plugin_id_t* plugin_id);
  void(CLAP_ABI* set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                                   const char* soundpack_id);
  void(CLAP_ABI* set_flags)(const struct clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
  void(CLAP_ABI* add_creator)(const struct clap_preset_discovery_metadata_receiver* receiver,
                              const char* creator);
  void(CLAP_ABI* set_description)(const struct clap_preset_discovery_metadata_receiver* receiver,
                                  const char* description);
  void(CLAP_ABI* set_timestamps)(const struct clap_preset_discovery_metadata_receiver* receiver,
                                 clap_timestamp creation_time, clap_timestamp modification_time);
  void(CLAP_ABI* add_feature)(const struct clap_preset_discovery_metadata_receiver* receiver,
                              const char* feature);
  void(CLAP_ABI* add_extra_info)(const struct clap_preset_discovery_metadata_receiver* receiver,
                                 const char* key, const char* value);
} clap_preset_discovery_metadata_receiver_t;

// Declared through the indexer for presets kept in files.
typedef struct clap_preset_discovery_filetype {
  const char* name;
  const char* description;
  const char* file_extension;
} clap_preset_discovery_filetype_t;

// flags is a uint32 before a pointer, so on a 64-bit target it is padded to a full word and name
// sits one word in, as asserted below.
typedef struct clap_preset_discovery_location {
  uint32_t flags;
  const char* name;
  uint32_t kind;
  const char* location;
} clap_preset_discovery_location_t;

// release_timestamp follows seven word-sized fields.
typedef struct clap_preset_discovery_soundpack {
  uint32_t flags;
  const char* id;
  const char* name;
  const char* description;
  const char* homepage_url;
  const char* vendor;
  const char* image_path;
  clap_timestamp release_timestamp;
} clap_preset_discovery_soundpack_t;

// clap_version_t is three uint32 fields, 12 bytes, so id sits at 12 rounded up to a word: 12 on
// 32-bit targets, 16 on 64-bit ones.
typedef struct clap_preset_discovery_provider_descriptor {
  clap_version_t clap_version;
  const char* id;
  const char* name;
  const char* vendor;
} clap_preset_discovery_provider_descriptor_t;

// desc and provider_data, then four callbacks: six words.
typedef struct clap_preset_discovery_provider {
  const clap_preset_discovery_provider_descriptor_t* desc;
  void* provider_data;
  bool(CLAP_ABI* init)(const struct clap_preset_discovery_provider* provider);
  void(CLAP_ABI* destroy)(const struct clap_preset_discovery_provider* provider);
  bool(CLAP_ABI* get_metadata)(const struct clap_preset_discovery_provider* provider, uint32_t location_kind,
                               const char* location,
                               const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
  const void*(CLAP_ABI* get_extension)(const struct clap_preset_discovery_provider* provider,
                                       const char* extension_id);
} clap_preset_discovery_provider_t;

// The host fills this and keeps it for as long as the provider lives; name, vendor, url and
// version are four pointers before indexer_data.
typedef struct clap_preset_discovery_indexer {
  clap_version_t clap_version;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  void* indexer_data;
  bool(CLAP_ABI* declare_filetype)(const struct clap_preset_discovery_indexer* indexer,
                                   const clap_preset_discovery_filetype_t* filetype);
  bool(CLAP_ABI* declare_location)(const struct clap_preset_discovery_indexer* indexer,
                                   const clap_preset_discovery_location_t* location);
  bool(CLAP_ABI* declare_soundpack)(const struct clap_preset_discovery_indexer* indexer,
                                    const clap_preset_discovery_soundpack_t* soundpack);
  const void*(CLAP_ABI* get_extension)(const struct clap_preset_discovery_indexer* indexer,
                                       const char* extension_id);
} clap_preset_discovery_indexer_t;

// Three callbacks, the host calling count, then get_descriptor, then create with an indexer.
typedef struct clap_preset_discovery_factory {
  uint32_t(CLAP_ABI* count)(const struct clap_preset_discovery_factory* factory);
  const clap_preset_discovery_provider_descriptor_t*(CLAP_ABI* get_descriptor)(
      const struct clap_preset_discovery_factory* factory, uint32_t index);
  const clap_preset_discovery_provider_t*(CLAP_ABI* create)(
      const struct clap_preset_discovery_factory* factory, const clap_preset_discovery_indexer_t* indexer,
      const char* provider_id);
} clap_preset_discovery_factory_t;

// Main thread. True when the preset is loaded; the plugin then tells the
// host through its `loaded`, and a failure through its `on_error`.
typedef struct clap_plugin_preset_load {
  // The load key is whatever the provider passed as load_key to begin_preset.
  bool(CLAP_ABI* from_location)(const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                                const char* load_key);
} clap_plugin_preset_load_t;

// The host's side: the plugin calls one of these after from_location.
typedef struct clap_host_preset_load {
  void(CLAP_ABI* on_error)(const clap_host_t* host, uint32_t location_kind, const char* location,
                           const char* load_key, int32_t os_error, const char* msg);
  void(CLAP_ABI* loaded)(const clap_host_t* host, uint32_t location_kind, const char* location,
                         const char* load_key);
} clap_host_preset_load_t;

// The layout, counted in pointer-sized words.
namespace clappresetabi {
// Sizes and offsets below are counted in this unit, so the same asserts hold on 32-bit and 64-bit
// targets.
constexpr size_t WORD = sizeof(void*);
// Two string pointers, no padding.
static_assert(sizeof(clap_universal_plugin_id_t) == 2 * WORD);
// A size mismatch would mean a callback read through the wrong slot of the host's table.
static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 11 * WORD);
static_assert(offsetof(clap_preset_discovery_metadata_receiver_t, add_extra_info) == 10 * WORD);
static_assert(offsetof(clap_preset_discovery_location_t, name) == WORD);
static_assert(offsetof(clap_preset_discovery_location_t, kind) == 2 * WORD);
static_assert(offsetof(clap_preset_discovery_location_t, location) == 3 * WORD);
static_assert(offsetof(clap_preset_discovery_soundpack_t, release_timestamp) == 7 * WORD);
// The same rounding as the comment on the descriptor: 12 bytes of version, padded to the pointer's
// alignment.
static_assert(offsetof(clap_preset_discovery_provider_descriptor_t, id) == (12 + WORD - 1) / WORD * WORD);
static_assert(sizeof(clap_preset_discovery_provider_t) == 6 * WORD);
// Checked relative to name, so the assert does not depend on how the version's 12 bytes are
// padded.
static_assert(offsetof(clap_preset_discovery_indexer_t, indexer_data) ==
              offsetof(clap_preset_discovery_indexer_t, name) + 4 * WORD);
// Count, get_descriptor and create: three function pointers.
static_assert(sizeof(clap_preset_discovery_factory_t) == 3 * WORD);
// on_error and loaded: two function pointers.
static_assert(sizeof(clap_host_preset_load_t) == 2 * WORD);
}  // namespace clappresetabi
