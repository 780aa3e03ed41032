-- SPDX-FileCopyrightText: 2026 The P05a tools authors
-- SPDX-License-Identifier: MIT
-- Wireshark dissector for the captures of `p05a monitor`: pcapng, link type LINKTYPE_USER5 (152),
-- one packet per chunk as it arrived, the direction in the packet's flags (inbound: from the
-- scale; outbound: to the scale). It reads the bytes as p05a does: requests ("ENQ" or 05h) on the
-- software's side; frames (STX, five bytes, ETX), odd frames, broken frames and stray bytes on the
-- scale's. A frame or request split over packets is named on the packet that completes it; a frame
-- answers the oldest request still waiting, as a scale answers in order. The capture's interfaces
-- say what a packet is: interface 0 the bytes forwarded, interface 1 the bytes the other side did
-- not take (a request among them waits for no answer), interface 2 a side's line lost or back.
--
-- Use: wireshark -X lua_script:p05a.lua capture.pcapng, or copy this file into Wireshark's
-- personal Lua plugins folder (Help > About > Folders).
--
-- Its fields: p05a.direction, p05a.request, p05a.frame (frame or odd-frame), p05a.field,
-- p05a.meaning, p05a.weight, p05a.since_request_ms, p05a.split, p05a.broken, p05a.stray,
-- p05a.not_forwarded, p05a.event (lost, back).

local p05a = Proto("p05a", "P05a scale line")

local f = {
  direction = ProtoField.string("p05a.direction", "Direction"),
  request = ProtoField.string("p05a.request", "Request"),
  frame = ProtoField.string("p05a.frame", "Frame"),
  field = ProtoField.string("p05a.field", "Field"),
  meaning = ProtoField.string("p05a.meaning", "Meaning"),
  weight = ProtoField.bool("p05a.weight", "Weight"),
  since_request = ProtoField.double("p05a.since_request_ms", "Since its request (ms)"),
  split = ProtoField.bool("p05a.split", "Split over packets"),
  broken = ProtoField.string("p05a.broken", "Broken frame"),
  stray = ProtoField.bytes("p05a.stray", "Stray bytes"),
  not_forwarded = ProtoField.bool("p05a.not_forwarded", "Not forwarded (the other side did not take it)"),
  event = ProtoField.string("p05a.event", "Line event"),
}
p05a.fields = { f.direction, f.request, f.frame, f.field, f.meaning, f.weight, f.since_request, f.split, f.broken,
                f.stray, f.not_forwarded, f.event }

local packet_direction = Field.new("frame.packet_flags_direction")
local packet_time = Field.new("frame.time_epoch")
local packet_interface = Field.new("frame.interface_id")
-- The capture's interfaces, as p05a writes them.
local NOT_FORWARDED, SIDE_EVENT = 1, 2
-- Requests waiting for their answers, beyond which the oldest is given up (as p05a does).
local MAX_WAITING = 1024

-- The protocol's bytes and words, as p05a has them.
local STX, ETX, ENQ = "\2", "\3", "\5"
local REQUEST_TEXT = "ENQ"
local FIELD_LENGTH = 5
-- The frame parser reports a run of this many bytes without its end (a frame is 7).
local MAX_RECORD_BYTES = 256
local STATE_WORDS = { IIIII = "Peso inst\195\161vel", NNNNN = "Peso negativo", SSSSS = "Peso acima" }
local INBOUND, OUTBOUND = 1, 2
local FROM_SCALE, TO_SCALE = "scale -> software", "software -> scale"
local SCALE_SIDE, SOFTWARE_SIDE = "scale side", "software side"

-- As p05a's records show a field: bytes 21h to 7Eh stand for themselves except "\" and the double
-- quote; every other byte is \xHH.
local function escape(bytes)
  return (bytes:gsub(".", function(c)
    if c == "\\" then return "\\\\" end
    if c:byte() > 32 and c:byte() < 127 and c ~= '"' then return c end
    return string.format("\\x%02X", c:byte())
  end))
end

local function is_weight(field)
  return STATE_WORDS[field] ~= nil or (#field == FIELD_LENGTH and field:match("^%d+$") ~= nil)
end

local function hex(bytes)
  return (bytes:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

-- What the first pass found, per packet number: tshark and Wireshark may dissect a packet again,
-- and only the first pass sees the packets in order.
local results = {}
local scale, software, waiting

function p05a.init()
  results = {}
  scale = { pending = "", in_frame = false, offset = 0 }
  software = { letters = "", from_earlier = false }
  -- The times of the requests still waiting, oldest first.
  waiting = { first = 1, last = 0 }
end

-- Items are { kind, bytes, first, last, split, since }: first and last are this packet's offsets
-- of the item's bytes (first clipped to 0 when it began earlier).
local function add_stray(items, bytes, last)
  if #bytes == 0 then return end
  local previous = items[#items]
  if previous and previous.kind == "stray" then
    previous.bytes = previous.bytes .. bytes
    previous.last = last
    return
  end
  items[#items + 1] = { kind = "stray", bytes = bytes, first = math.max(0, last - #bytes + 1), last = last }
end

-- forwarded: whether the request reached the scale, so that it waits for an answer.
local function from_software(bytes, time, items, forwarded)
  local letters = software
  letters.from_earlier = #letters.letters > 0
  for i = 1, #bytes do
    local c = bytes:sub(i, i)
    local request
    if c == ENQ then
      -- A 05h in the middle of the letters is a request of its own; the letters were none.
      add_stray(items, letters.letters, i - 2)
      request = { bytes = c, split = false }
    elseif c == REQUEST_TEXT:sub(#letters.letters + 1, #letters.letters + 1) then
      letters.letters = letters.letters .. c
      if letters.letters == REQUEST_TEXT then request = { bytes = REQUEST_TEXT, split = letters.from_earlier } end
    else
      add_stray(items, letters.letters, i - 2)
      letters.letters, letters.from_earlier = "", false
      if c == REQUEST_TEXT:sub(1, 1) then letters.letters = c else add_stray(items, c, i - 1) end
    end
    if request then
      letters.letters, letters.from_earlier = "", false
      if forwarded then
        if waiting.last - waiting.first + 1 >= MAX_WAITING then
          waiting[waiting.first] = nil
          waiting.first = waiting.first + 1
        end
        waiting.last = waiting.last + 1
        waiting[waiting.last] = time
      end
      items[#items + 1] = { kind = "request", bytes = request.bytes, first = math.max(0, i - #request.bytes),
                            last = i - 1, split = request.split }
    end
  end
end

local function frame_record(items, kind, bytes, last, chunk_start, time)
  local item = { kind = kind, bytes = bytes, first = math.max(0, last - #bytes + 1), last = last,
                 split = scale.offset - #bytes < chunk_start }
  if kind == "frame" or kind == "odd-frame" then
    if waiting.first <= waiting.last then
      item.since = (time - waiting[waiting.first]) / 1000
      waiting[waiting.first] = nil
      waiting.first = waiting.first + 1
    end
  else
    item.split = false
  end
  if kind == "stray" then return add_stray(items, bytes, last) end
  items[#items + 1] = item
end

local function from_scale(bytes, time, items)
  local chunk_start = scale.offset
  local function emit(kind, last)
    frame_record(items, kind, scale.pending, last, chunk_start, time)
    scale.pending = ""
  end
  for i = 1, #bytes do
    local c = bytes:sub(i, i)
    if c == STX then
      if #scale.pending > 0 then emit(scale.in_frame and "broken" or "stray", i - 2) end
      scale.in_frame = true
    end
    scale.pending = scale.pending .. c
    scale.offset = scale.offset + 1
    if c ~= STX and scale.in_frame and c == ETX then
      emit(#scale.pending == FIELD_LENGTH + 2 and "frame" or "odd-frame", i - 1)
      scale.in_frame = false
    elseif #scale.pending == MAX_RECORD_BYTES then
      emit(scale.in_frame and "broken" or "stray", i - 1)
      scale.in_frame = false
    end
  end
  -- Bytes outside a frame are said as they arrive, not when the next STX comes.
  if not scale.in_frame and #scale.pending > 0 then emit("stray", #bytes - 1) end
end

function p05a.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "P05a"
  local flags = packet_direction()
  local direction = flags and flags.value == INBOUND and FROM_SCALE or flags and flags.value == OUTBOUND and TO_SCALE
  local interface = packet_interface()
  interface = interface and interface.value or 0
  local root = tree:add(p05a, tvb())
  if interface == SIDE_EVENT then
    local side = direction == FROM_SCALE and SCALE_SIDE or direction == TO_SCALE and SOFTWARE_SIDE or "?"
    local event = tvb:len() > 0 and tvb:raw() or ""
    root:add(f.direction, side)
    root:add(f.event, tvb(), event)
    pinfo.cols.info = side .. ": line " .. event
    return
  end
  local not_forwarded = interface == NOT_FORWARDED
  local items = results[pinfo.number]
  if not items then
    items = {}
    local bytes = tvb:len() > 0 and tvb:raw() or ""
    -- Microseconds as a whole number: the seconds since 1970 as a double would blur them.
    local epoch = packet_time().value
    local time = epoch.secs * 1000000 + math.floor(epoch.nsecs / 1000)
    if direction == FROM_SCALE then from_scale(bytes, time, items) elseif direction == TO_SCALE then
      from_software(bytes, time, items, not not_forwarded) end
    results[pinfo.number] = items
  end

  root:add(f.direction, direction or "unknown (no direction in the packet's flags)")
  local words = {}
  for _, item in ipairs(items) do
    local range = tvb:len() > 0 and item.last >= item.first and tvb(item.first, item.last - item.first + 1) or tvb(0, 0)
    local node
    if item.kind == "request" then
      node = root:add(f.request, range, escape(item.bytes))
      words[#words + 1] = "request " .. escape(item.bytes)
    elseif item.kind == "stray" then
      node = root:add(f.stray, range, item.bytes)
      words[#words + 1] = "stray " .. #item.bytes .. (#item.bytes == 1 and " byte" or " bytes")
    elseif item.kind == "broken" then
      node = root:add(f.broken, range, escape(item.bytes:sub(2)))
      words[#words + 1] = 'broken frame "' .. escape(item.bytes:sub(2)) .. '"'
    else
      local field = item.bytes:sub(2, -2)
      local meaning = STATE_WORDS[field] or escape(field)
      node = root:add(f.frame, range, item.kind)
      node:add(f.field, range, escape(field))
      node:add(f.meaning, range, meaning)
      node:add(f.weight, range, item.kind == "frame" and is_weight(field))
      local text = (item.kind == "frame" and "frame" or "odd frame") .. ' "' .. escape(field) .. '" ' .. meaning
      if item.since then
        node:add(f.since_request, range, item.since)
        text = text .. string.format(" after %.3f ms", item.since)
      end
      words[#words + 1] = text
    end
    if item.split then
      node:add(f.split, range, true)
      words[#words] = words[#words] .. ", split over packets"
    end
    if not_forwarded then
      node:add(f.not_forwarded, range, true)
      words[#words] = words[#words] .. ", not forwarded"
    end
  end
  local info = #words > 0 and table.concat(words, "; ") or "(incomplete)"
  if not_forwarded and #words == 0 then info = info .. ", not forwarded" end
  pinfo.cols.info = (direction or "?") .. ": " .. info
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER5, p05a)
