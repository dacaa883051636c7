-- Ardour, headless: a session on the dummy backend at 44100 Hz, one MIDI
-- track with the instrument in the given format and preset, the note-sending
-- processor before it, and the first FRAMES frames of the master bus
-- exported as 32-bit float WAV. Settings come from the environment (the
-- driver, run_ardour.py, sets them).
local function setting (name)
	local value = os.getenv (name)
	if not value or value == "" then error ("render_song.lua: " .. name .. " is not set") end
	return value
end
local format = setting ("VORNADEL_FORMAT")
local plugin_name = setting ("VORNADEL_PLUGIN")
local preset = setting ("VORNADEL_PRESET")
local frames = tonumber (setting ("VORNADEL_FRAMES"))
local folder = setting ("VORNADEL_SESSION")
local export_preset = setting ("VORNADEL_EXPORT_PRESET")

local function fail (message)
	print ("FAILED: " .. message)
	os.exit (1)
end

ARDOUR.config ():set_hide_dummy_backend (false)
if not AudioEngine:set_backend ("None (Dummy)", "", "") then fail ("no dummy backend") end
local session = create_session (folder, "song", 44100)
if not session then fail ("cannot create the session in " .. folder) end

local types = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 }
local info = ARDOUR.LuaAPI.new_plugin_info (plugin_name, types[format])
if info:isnil () then fail (format .. " plugin " .. plugin_name .. " not found") end
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "song",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)
local track = tracks:front ()
local instrument = track:nth_plugin (0):to_insert ():plugin (0)
if instrument:isnil () then fail ("the track has no instrument") end
local record = instrument:preset_by_label (preset)
if not record or not instrument:load_preset (record) then fail ("no preset " .. preset) end

local notes = ARDOUR.LuaAPI.new_luaproc (Session, "Vornadel Song Notes")
if notes:isnil () then fail ("the note-sending processor is not found") end
track:add_processor_by_index (notes, 0, nil, true)
-- Both channels pass to the master bus as they are.
track:panner_shell ():set_bypassed (true)

local export = Session:simple_export ()
export:set_name ("song")
export:set_folder (folder)
export:set_range (0, frames)
if not export:set_preset (export_preset) then fail ("no export preset " .. export_preset) end
if not export:run_export () then fail ("the export failed") end
print ("exported")
Session:save_state ("", false, false, false, false, false)
close_session ()
