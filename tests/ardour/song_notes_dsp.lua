ardour {
	["type"]    = "dsp",
	name        = "Vornadel Song Notes",
	category    = "Utility",
	license     = "ISC",
	author      = "Vornadel",
	description = [[Sends one instrument's notes of the song at their timeline frames while the transport rolls. The driver appends the table EVENTS = { frame, status, note, velocity, ... }.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

-- The index of the first event at or after `frame` (events are in frame order).
local function first_at (frame)
	local lo, hi = 1, #EVENTS // 4 + 1
	while lo < hi do
		local mid = (lo + hi) // 2
		if EVENTS[4 * mid - 3] < frame then lo = mid + 1 else hi = mid end
	end
	return lo
end

function dsp_run (_, _, n_samples)
	if not Session:transport_rolling () then return end
	-- The timeline frame of this cycle's first sample: the transport moves on
	-- only after every route has run its cycle.
	local start = Session:transport_sample ()
	local n = 1
	for i = first_at (start), #EVENTS // 4 do
		local frame = EVENTS[4 * i - 3]
		if frame >= start + n_samples then break end
		midiout[n] = { time = frame - start + 1, data = { EVENTS[4 * i - 2], EVENTS[4 * i - 1], EVENTS[4 * i] } }
		n = n + 1
	end
end

