#pragma once
// The buffers behind the terminal and console sheets, free of widgets.
//
// Receive threads write into them; the UI thread polls them every 10 ms and
// takes what changed. A short lock guards each buffer, so a sheet never sees
// a half-written line and the console's pieces keep the order in which the
// decoder produced them; the UI thread goes first at it, so a flood cannot
// keep it waiting.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/Convert.h"
#include "link/Terminal.h"
#include "link/UiFirstMutex.h"

// Outline colours of the sheets' status frames.
inline constexpr TColor SheetFrameOff = 0x828282;       // grey: switched off
inline constexpr TColor SheetFrameLinkDown = 0x00FFFF;  // yellow: on, link down
inline constexpr TColor SheetFrameLinkUp = 0x00FF00;    // green: on, link up

// The terminal's line buffer: the raw characters of one serial port, 80 to a
// line in a ring of 100 lines. The device's own line breaks play no part (the
// receive thread has turned control characters into blanks).
class TTerm {
 public:
  static constexpr int32_t LineLength = 80;
  static constexpr int32_t LineCount = 100;

  TTerm();
  ~TTerm();
  TTerm(const TTerm&) = delete;
  TTerm& operator=(const TTerm&) = delete;

  // The terminal is switched on (the sheet's check box); false at start.
  std::atomic<bool> Active{false};

  // Receive thread: one character, or a whole chunk under one lock.
  void Add(char c);
  void Add(std::string_view chunk);
  // A chunk as the device sent it: control characters (below 32) become
  // blanks on the way in, as the receive thread's characters always did.
  void AddBlanked(std::string_view raw);

  // UI thread: empties all lines. The next TakeScreenText yields the empty
  // text, so the sheet shows one empty line.
  void Clear();

  // UI thread, once per 10 ms turn: if characters arrived (or Clear ran)
  // since the last call, fills `text` with the lines written since the last
  // wrap of the ring, full lines joined by "\n", and returns true; otherwise
  // returns false and leaves `text` alone.
  bool TakeScreenText(std::string& text);
  // The same, but as little as the screen needs: with `replace` false,
  // `text` continues what the last call gave ("\n" starts the next row);
  // with `replace` true it is the whole screen (after a wrap of the ring,
  // Clear or ForceReplace). Either way at most one screen of text.
  bool TakeScreenUpdate(std::string& text, bool& replace);
  // The same for the sheet's turn, which comes again: gives up (false, with
  // `busy` true) when the receiving thread holds the terminal for longer
  // than a fraction of a millisecond.
  bool TryTakeScreenUpdate(std::string& text, bool& replace, bool& busy);
  // The next TakeScreenUpdate gives the whole screen (a sheet shown again).
  void ForceReplace();

  bool Changed() const;

  // Colour of the terminal's status frame for the current state.
  TColor StatusColour() const;

 private:
  void addLocked(char c);
  void fullLocked(std::string& text);
  bool takeScreenUpdateLocked(std::string& text, bool& replace);

  mutable TUiFirstMutex Mutex;  // the receive thread writes, the UI thread reads first
  char Line[LineCount][LineLength] = {};
  int32_t LineLen[LineCount] = {};
  int32_t AktLine = 0;
  int32_t AktChar = 0;
  bool ChangedFlag = false;
  // Counts wraps of the ring and clears: the screen restarts with each.
  uint64_t Epoch = 0;
  // What the screen shows, as of the last take.
  uint64_t ShownEpoch = 0;
  int32_t ShownLine = 0;
  int32_t ShownChar = 0;
  bool ShownValid = false;
};

// The console writer: prints what the device sends on channel 0, the
// characters backslash-n (and CR, LF) ending lines, keeping the latest 201
// lines. Lines longer than MaxLineBytes continue on the next line, so the
// console holds at most MaxLines x MaxLineBytes bytes whatever the device
// sends. Process runs on the decoding thread; the sheet takes what changed.
class TCons : public TConsoleSink {
 public:
  static constexpr size_t MaxLines = 201;
  static constexpr size_t MaxLineBytes = 256;

  TCons();
  ~TCons() override;
  TCons(const TCons&) = delete;
  TCons& operator=(const TCons&) = delete;

  // The console is switched on (the sheet's check box); false at start.
  std::atomic<bool> Active{false};

  // The type letter and payload of a channel-0 instruction.
  void Process(std::string_view text) override;
  // A plain line a board printed: shown as it is, on a line of its own.
  void Line(std::string_view line) override;
  // Appends to the current line (continuing on new lines past
  // MaxLineBytes); an empty text changes nothing.
  void Add(std::string_view text);
  // Ends the current line.
  void Return();
  // UI thread: a line of the program's own (a broker lost, say), on a line
  // of its own even when the device left its last line unfinished; written
  // whether or not the console is switched on, as it is not device output.
  void Note(std::string_view line);
  // One empty line.
  void Clear();

  // UI thread: if the text changed since the last call, fills `text` with
  // all lines joined by "\n" and returns true.
  bool TakeText(std::string& text);
  // UI thread, every 10 ms turn: what changed since the last take. With
  // `replace` false, `text` continues the last line ("\n" starts a new one;
  // the screen drops its first lines beyond MaxLines itself); with `replace`
  // true it is the whole text (after Clear, ForceReplace, or when more
  // changed than the console keeps). Never more than the console holds.
  bool TakeUpdate(std::string& text, bool& replace);
  // The same for the sheet's turn, which comes again: gives up (false, with
  // `busy` true) when the decoding thread holds the console for longer than
  // a fraction of a millisecond.
  bool TryTakeUpdate(std::string& text, bool& replace, bool& busy);
  // The next TakeUpdate gives the whole text (a sheet shown again).
  void ForceReplace();
  std::vector<std::string> Lines() const;

  // Colour of the console's status frame for the current state.
  TColor StatusColour() const;

 private:
  void addLocked(std::string_view text);
  void addLineLocked(std::string_view text);
  void returnLocked();
  void joinLocked(std::string& text) const;
  bool takeUpdateLocked(std::string& text, bool& replace);

  mutable TUiFirstMutex Mutex;  // the receive thread writes, the UI thread reads first
  std::deque<std::string> TextLines{std::string()};
  bool ChangedFlag = false;
  // What was added since the last take, for the screen to append.
  std::string Pending;
  size_t PendingBreaks = 0;
  bool PendingReplace = true;
};

// The program's terminal buffer and console: the first of each created,
// until it is destroyed. The shell sets Terminal->Console = Cons.
extern TTerm* Term;
extern TCons* Cons;
