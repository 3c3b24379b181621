#include "link/TermCons.h"

#include "link/TextOps.h"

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
    if (tmpLine >= LineCount) tmpLine = 0;
  }
  // A line that is started again loses its old content.
  Line[tmpLine][tmpChar - 1] = c;
  LineLen[tmpLine] = tmpChar;
  AktChar = tmpChar;
  AktLine = tmpLine;
  ChangedFlag = true;
}

void TTerm::Add(char c) {
  std::lock_guard<std::mutex> lock(Mutex);
  addLocked(c);
}

void TTerm::Add(std::string_view chunk) {
  if (chunk.empty()) return;
  std::lock_guard<std::mutex> lock(Mutex);
  for (char c : chunk) addLocked(c);
}

void TTerm::Clear() {
  std::lock_guard<std::mutex> lock(Mutex);
  AktLine = 0;
  AktChar = 0;
  for (int32_t& len : LineLen) len = 0;
  ChangedFlag = true;
}

bool TTerm::TakeScreenText(std::string& text) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (!ChangedFlag) return false;
  ChangedFlag = false;
  text.clear();
  text.reserve(static_cast<size_t>(AktLine) * (LineLength + 1) + static_cast<size_t>(AktChar));
  for (int32_t i = 0; i < AktLine; ++i) {
    text.append(Line[i], static_cast<size_t>(LineLen[i]));
    text.push_back('\n');
  }
  text.append(Line[AktLine], static_cast<size_t>(AktChar));
  return true;
}

bool TTerm::Changed() const {
  std::lock_guard<std::mutex> lock(Mutex);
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

  // Positions count from 1 as in the text operations.
  const int32_t len = static_cast<int32_t>(t.size());
  auto part = [&](int32_t from, int32_t to) {
    return to < from ? std::string_view() : t.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  };
  int32_t p = 2;
  while (p <= len) {
    int32_t lineEnd;  // last position of the line part
    int32_t next;
    int32_t q = Index(t, "\\n", p);
    if (q > 0) {
      lineEnd = q - 1;
      next = q + 2;
    } else if ((q = Index(t, "\r", p)) > 0) {
      lineEnd = q - 1;
      if (q - 1 >= p && t[static_cast<size_t>(q - 2)] == '\n') lineEnd = q - 2;
      next = (q < len && t[static_cast<size_t>(q)] == '\n') ? q + 2 : q + 1;
    } else if ((q = Index(t, "\n", p)) > 0) {
      lineEnd = q - 1;
      next = q + 1;
    } else {
      Add(part(p, len));
      return;
    }
    Add(part(p, lineEnd));
    Return();
    p = next;
  }
}

void TCons::Add(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(Mutex);
  TextLines.back().append(text);
  ChangedFlag = true;
}

void TCons::Return() {
  std::lock_guard<std::mutex> lock(Mutex);
  const size_t count = TextLines.size();
  TextLines.emplace_back();
  if (count >= MaxLines) TextLines.pop_front();
  ChangedFlag = true;
}

void TCons::Clear() {
  std::lock_guard<std::mutex> lock(Mutex);
  TextLines.assign(1, std::string());
  ChangedFlag = true;
}

bool TCons::TakeText(std::string& text) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (!ChangedFlag) return false;
  ChangedFlag = false;
  text.clear();
  for (size_t i = 0; i < TextLines.size(); ++i) {
    if (i) text.push_back('\n');
    text.append(TextLines[i]);
  }
  return true;
}

std::vector<std::string> TCons::Lines() const {
  std::lock_guard<std::mutex> lock(Mutex);
  return {TextLines.begin(), TextLines.end()};
}

TColor TCons::StatusColour() const { return frameColour(Active); }
