#include "link/TermCons.h"

#include <algorithm>

TTerm* Term = nullptr;
TCons* Cons = nullptr;

namespace {
TColor frameColour(bool active) {
  if (!active) return SheetFrameOff;
  return (Terminal && Terminal->Connected) ? SheetFrameLinkUp : SheetFrameLinkDown;
}
}  // namespace

// ---- TTerm ----

TTerm::TTerm() {
  if (!Term) Term = this;
}

TTerm::~TTerm() {
  if (Term == this) Term = nullptr;
}

void TTerm::addLocked(char c) {
  int32_t tmpChar = AktChar + 1;
  int32_t tmpLine = AktLine;
  if (tmpChar > LineLength) {
    tmpChar = 1;
    tmpLine = AktLine + 1;
    if (tmpLine >= LineCount) {
      tmpLine = 0;
      ++Epoch;  // the screen starts again at the top
    }
  }
  // A line that is started again loses its old content.
  Line[tmpLine][tmpChar - 1] = c;
  LineLen[tmpLine] = tmpChar;
  AktChar = tmpChar;
  AktLine = tmpLine;
  ChangedFlag = true;
}

void TTerm::Add(char c) {
  std::lock_guard<TUiFirstMutex> lock(Mutex);
  addLocked(c);
}

void TTerm::Add(std::string_view chunk) {
  if (chunk.empty()) return;
  std::lock_guard<TUiFirstMutex> lock(Mutex);
  for (char c : chunk) addLocked(c);
}

void TTerm::AddBlanked(std::string_view raw) {
  if (raw.empty()) return;
  std::lock_guard<TUiFirstMutex> lock(Mutex);
  for (char c : raw) addLocked(static_cast<unsigned char>(c) < 32 ? ' ' : c);
}

void TTerm::Clear() {
  TUiLock lock(Mutex);
  AktLine = 0;
  AktChar = 0;
  for (int32_t& len : LineLen) len = 0;
  ++Epoch;
  ChangedFlag = true;
}

void TTerm::fullLocked(std::string& text) {
  text.clear();
  text.reserve(static_cast<size_t>(AktLine) * (LineLength + 1) + static_cast<size_t>(AktChar));
  for (int32_t i = 0; i < AktLine; ++i) {
    text.append(Line[i], static_cast<size_t>(LineLen[i]));
    text.push_back('\n');
  }
  text.append(Line[AktLine], static_cast<size_t>(AktChar));
}

bool TTerm::TakeScreenText(std::string& text) {
  TUiLock lock(Mutex);
  if (!ChangedFlag) return false;
  ChangedFlag = false;
  fullLocked(text);
  ShownEpoch = Epoch;
  ShownLine = AktLine;
  ShownChar = AktChar;
  ShownValid = true;
  return true;
}

// Within one epoch rows only grow: the rows before AktLine are full, so what
// is new starts where the screen left off.
bool TTerm::TakeScreenUpdate(std::string& text, bool& replace) {
  TUiLock lock(Mutex);
  return takeScreenUpdateLocked(text, replace);
}

bool TTerm::TryTakeScreenUpdate(std::string& text, bool& replace, bool& busy) {
  busy = !Mutex.tryLockForUi(std::chrono::microseconds(500));
  if (busy) return false;
  std::lock_guard<TUiFirstMutex> lock(Mutex, std::adopt_lock);
  return takeScreenUpdateLocked(text, replace);
}

bool TTerm::takeScreenUpdateLocked(std::string& text, bool& replace) {
  if (!ChangedFlag) return false;
  ChangedFlag = false;
  replace = !ShownValid || ShownEpoch != Epoch;
  if (replace) {
    fullLocked(text);
  } else {
    text.clear();
    int32_t line = ShownLine;
    int32_t from = ShownChar;
    for (; line < AktLine; ++line, from = 0) {
      text.append(Line[line] + from, static_cast<size_t>(LineLen[line] - from));
      text.push_back('\n');
    }
    text.append(Line[AktLine] + from, static_cast<size_t>(AktChar - from));
  }
  ShownEpoch = Epoch;
  ShownLine = AktLine;
  ShownChar = AktChar;
  ShownValid = true;
  return true;
}

void TTerm::ForceReplace() {
  TUiLock lock(Mutex);
  ShownValid = false;
  ChangedFlag = true;
}

bool TTerm::Changed() const {
  TUiLock lock(Mutex);
  return ChangedFlag;
}

TColor TTerm::StatusColour() const { return frameColour(Active); }

// ---- TCons ----

TCons::TCons() {
  if (!Cons) Cons = this;
}

TCons::~TCons() {
  if (Cons == this) Cons = nullptr;
}

void TCons::Process(std::string_view t) {
  if (!Active || t.empty()) return;
  const char kind = t.front();
  if (kind != 'S' && kind != 'F' && kind != 's' && kind != 'f') return;
  if (t.size() == 1) return;  // nothing after the type letter

  constexpr size_t none = std::string_view::npos;
  // One lock for the whole instruction: a flood of short lines would take it
  // twice a line otherwise.
  std::lock_guard<TUiFirstMutex> lock(Mutex);
  ChangedFlag = true;
  // The next mark of each kind at or after p, each searched again only once
  // p has passed it, so a text with many lines is read once per kind. They
  // start at 0, before the first p, so the first call searches.
  size_t escaped = 0, cr = 0, lf = 0;
  auto next = [&](size_t& at, size_t p, auto mark) {
    if (at != none && at < p) at = t.find(mark, p);
    return at;
  };
  const size_t len = t.size();
  size_t p = 1;  // after the type letter
  while (p < len) {
    size_t lineEnd;  // one past the line part
    size_t after;
    size_t q = next(escaped, p, std::string_view("\\n"));
    if (q != none) {
      lineEnd = q;
      after = q + 2;
    } else if ((q = next(cr, p, '\r')) != none) {
      lineEnd = (q > p && t[q - 1] == '\n') ? q - 1 : q;
      after = (q + 1 < len && t[q + 1] == '\n') ? q + 2 : q + 1;
    } else if ((q = next(lf, p, '\n')) != none) {
      lineEnd = q;
      after = q + 1;
    } else {
      addLocked(t.substr(p));
      return;
    }
    if (lineEnd > p) addLocked(t.substr(p, lineEnd - p));
    returnLocked();
    p = after;
  }
}

void TCons::Line(std::string_view line) {
  if (!Active) return;
  Add(line);
  Return();
}

void TCons::Add(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard<TUiFirstMutex> lock(Mutex);
  addLocked(text);
  ChangedFlag = true;
}

namespace {
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

// A carriage return or line feed left inside a line part (the line ended
// at a later mark) ends a line here too: the console keeps the lines the
// screen shows, so both count the same lines. A line that reaches
// MaxLineBytes goes on in the next line, cut between two UTF-8 characters
// where the text allows it.
void TCons::addLocked(std::string_view text) {
  for (size_t end; (end = text.find_first_of("\r\n")) != std::string_view::npos;) {
    addLineLocked(text.substr(0, end));
    returnLocked();
    const bool pair = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (pair ? 2 : 1));
  }
  addLineLocked(text);
}

void TCons::addLineLocked(std::string_view text) {
  while (!text.empty()) {
    std::string& line = TextLines.back();
    const size_t room = MaxLineBytes - line.size();
    if (room == 0) {
      returnLocked();
      continue;
    }
    size_t take = std::min(room, text.size());
    if (take < text.size()) {
      size_t cut = take;
      while (cut > 0 && isContinuationByte(text[cut])) --cut;
      if (cut > 0 || !line.empty()) take = cut;  // an empty line takes even broken text
      if (take == 0) {
        returnLocked();
        continue;
      }
    }
    const std::string_view part = text.substr(0, take);
    line.append(part);
    text.remove_prefix(take);
    if (PendingReplace) continue;
    if (Pending.size() + part.size() > MaxLines * (MaxLineBytes + 1)) {
      PendingReplace = true;  // more than the console keeps: the screen takes it whole
      Pending.clear();
      continue;
    }
    Pending.append(part);
  }
}

void TCons::Return() {
  std::lock_guard<TUiFirstMutex> lock(Mutex);
  returnLocked();
  ChangedFlag = true;
}

void TCons::Note(std::string_view line) {
  TUiLock lock(Mutex);
  if (!TextLines.back().empty()) returnLocked();
  addLocked(line);
  returnLocked();
  ChangedFlag = true;
}

void TCons::returnLocked() {
  const size_t count = TextLines.size();
  TextLines.emplace_back();
  if (count >= MaxLines) TextLines.pop_front();
  if (PendingReplace) return;
  if (++PendingBreaks > MaxLines) {
    PendingReplace = true;
    Pending.clear();
    return;
  }
  Pending.push_back('\n');
}

void TCons::Clear() {
  TUiLock lock(Mutex);
  TextLines.assign(1, std::string());
  PendingReplace = true;
  Pending.clear();
  ChangedFlag = true;
}

void TCons::joinLocked(std::string& text) const {
  text.clear();
  for (size_t i = 0; i < TextLines.size(); ++i) {
    if (i) text.push_back('\n');
    text.append(TextLines[i]);
  }
}

bool TCons::TakeText(std::string& text) {
  TUiLock lock(Mutex);
  if (!ChangedFlag) return false;
  ChangedFlag = false;
  joinLocked(text);
  Pending.clear();
  PendingBreaks = 0;
  PendingReplace = false;
  return true;
}

bool TCons::TakeUpdate(std::string& text, bool& replace) {
  TUiLock lock(Mutex);
  return takeUpdateLocked(text, replace);
}

bool TCons::TryTakeUpdate(std::string& text, bool& replace, bool& busy) {
  busy = !Mutex.tryLockForUi(std::chrono::microseconds(500));
  if (busy) return false;
  std::lock_guard<TUiFirstMutex> lock(Mutex, std::adopt_lock);
  return takeUpdateLocked(text, replace);
}

bool TCons::takeUpdateLocked(std::string& text, bool& replace) {
  if (!ChangedFlag) return false;
  ChangedFlag = false;
  replace = PendingReplace;
  if (replace)
    joinLocked(text);
  else
    text.swap(Pending);
  Pending.clear();
  PendingBreaks = 0;
  PendingReplace = false;
  return true;
}

void TCons::ForceReplace() {
  TUiLock lock(Mutex);
  PendingReplace = true;
  Pending.clear();
  ChangedFlag = true;
}

std::vector<std::string> TCons::Lines() const {
  TUiLock lock(Mutex);
  return {TextLines.begin(), TextLines.end()};
}

TColor TCons::StatusColour() const { return frameColour(Active); }
