#pragma once
// The device simulator's side of the instruction protocol, kept apart from
// its transports so the tests can check it directly: what it sends every
// tick, how it frames and reads what it receives, how it answers, and its
// command line. It deliberately shares no code with the application, so
// talking to it checks the application against an independent peer.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "SimLines.h"

namespace sim {

// Longest instruction, "#" and ";" included.
inline constexpr size_t MaxInstruction = 255;
// The largest --offset: the stream's channels stay within 1..999.
inline constexpr int MaxOffset = 991;

// A number the way the board writes it: fixed decimals, decimal comma.
std::string FormatNumber(double value, int decimals);

// The values of one tick: sine waves on channels 1 to 4, the counter on
// channel 5, the text on channel 7; t is the time since start in seconds.
// offset moves them all (several simulators on one panel).
std::vector<std::string> StreamTick(double t, uint64_t counter, int offset = 0);
// The stream's parts, shared with the plain-line formats (SimLines.h):
// wave 0..3 at time t, and the state (0..3) of the status text.
inline constexpr int WaveCount = 4;
double WaveValue(int wave, double t);
int StateAt(double t);
// The console line on channel 0, sent about once a second.
std::string ConsoleLine(uint64_t seconds, uint64_t sent);

// Line noise (--noise): after each instruction a chunk of random bytes, as
// a bad cable or a board that babbles would give. The application's
// framing must pass over it without losing the instruction that follows,
// so the noise holds everything a line may carry (NUL, control characters,
// ";", bytes above 127, broken UTF-8) except "#", which would begin a
// frame. Now and then it does hold a garbage frame: "#", a byte that is no
// digit, and junk without "#" or ";"; closed by ";" within 255 bytes (a
// frame no decoder takes) or running on without ";" past 255 bytes (a
// frame dropped by the length rule). Every frame ends inside its chunk, so
// the next instruction finds a clean line.
inline constexpr size_t MaxNoiseChunk = 4096;
// Seed of the noise: every run sends the same bytes.
inline constexpr uint32_t NoiseSeed = 20250611;
// The chunk after one instruction: 1 to MaxNoiseChunk bytes, at most
// `left`; empty when `left` is 0.
std::string NoiseChunk(std::mt19937& random, uint64_t left);

// A received byte stream cut into instructions: bytes before a "#" are
// skipped, an instruction ends at the next ";", 255 bytes without ";" are
// dropped; control characters become blanks. State carries over between
// calls, so an instruction may arrive in pieces.
class TFramer {
 public:
  std::vector<std::string> Feed(std::string_view bytes);

 private:
  std::string pending_;
};

// One received instruction, taken apart.
struct TInstruction {
  int channel = 0;
  char type = 0;  // 'F' or 'S'
  std::string payload;
  double number = 0.0;  // for 'F'
};

// "#", one to three digits, "F" or "S", payload, ";". A number payload
// takes "." or "," as the decimal point. Anything else: nullopt.
std::optional<TInstruction> ParseInstruction(std::string_view text);

// The board's settings, each on channels of its own (moved by --offset):
// a set-point on 40, reported back on 41, with an actual value on 42 that
// runs towards it at RampPerSecond; a switch on 43 whose state follows
// SwitchLag later and is reported on 44; a value on 45, reported on 46.
// They are reported on every tick, so a panel sees the board's state
// whenever it connects.
inline constexpr int SetPointChannel = 40;
inline constexpr int SwitchChannel = 43;
inline constexpr int ValueChannel = 45;
inline constexpr double RampPerSecond = 40.0;
inline constexpr double SwitchLag = 0.3;  // seconds

// Whether a number on `channel` sets one of the board's settings.
bool IsSettingChannel(int channel, int offset = 0);

class TBoardSettings {
 public:
  explicit TBoardSettings(int offset = 0) : offset_(offset) {}
  // A received instruction at time t (seconds); false when it sets none of
  // the settings.
  bool Take(const TInstruction& in, double t);
  // The reports at time t: set-point, actual value, switch state, value.
  std::vector<std::string> Tick(double t);

 private:
  int offset_;
  double setPoint_ = 0.0;
  double actual_ = 0.0;
  double lastTick_ = -1.0;
  bool switchState_ = false;
  bool switchAsked_ = false;
  double switchAt_ = -1.0;  // when the asked state takes effect; < 0: none pending
  double value_ = 0.0;
};

// What the board sends back for a received instruction, in order:
// - a text on channel n (1..998) comes back on channel n + 1;
// - a number on any channel 1..999 but the settings' is answered on
//   channel 8 with the text "Gedrückt" when it is not 0 and "Losgelassen"
//   when it is 0 (on channel 8 + offset);
// - every instruction is reported on the console (channel 0) as
//   "Empfangen: " and the instruction without its ";".
// Every answer is a well-formed instruction of at most 255 bytes.
std::vector<std::string> Replies(std::string_view received, const TInstruction& parsed, int offset = 0);

// Where to send: a literal address (or "localhost") and a port.
struct TDestination {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
};

// MQTT (--mqtt). Two ways to put instructions into messages, as the
// application's MQTT port reads them:
// - befehle: a message's payload holds instructions exactly as on a serial
//   line ("#1F12,30;#2F-3,05;");
// - kanal: one value per message, the topic's last level naming the channel
//   ("meridax/device/1", payload "12.30").
enum class TMqttMode { Befehle, Kanal };

struct TMqttMessage {
  std::string topic;
  std::string payload;
  bool operator==(const TMqttMessage&) const = default;
};

// The instructions of one tick (or one set of answers) as messages to
// `topic`: in mode befehle one message holding them all in order (none for
// none), in mode kanal one message to topic/<channel> per instruction with
// the payload alone, a number with a decimal point as sensors write it
// ("12.30"), since MQTT tools read no decimal comma. Kanal drops what is no
// instruction (so noise goes over befehle only).
std::vector<TMqttMessage> MqttMessages(TMqttMode mode, const std::string& topic,
                                       const std::vector<std::string>& instructions);

// A received kanal message as the instruction it stands for: the topic's
// last level is the channel (one to three digits), a number payload sets
// the value, anything else the text; blanks and line ends around the
// payload are dropped, control characters inside become blanks. Nothing
// when the topic names no channel or the instruction would be too long.
std::optional<std::string> InstructionFromChannelMessage(std::string_view topic, std::string_view payload);

// Topic checks for the command line: a topic to publish to has no
// wildcards; a filter has "+" only as a whole level and "#" only as the
// whole last level. Neither is empty or holds control characters.
bool CheckTopic(std::string_view topic, std::string& error);
bool CheckFilter(std::string_view filter, std::string& error);

// The command line, read.
struct TOptions {
  bool help = false;
  bool pty = false;
  bool allowRemote = false;
  bool flow = false;  // the pty waits while its line is full instead of dropping
  std::optional<TDestination> udp;
  std::optional<uint16_t> listen;  // 0: any free port
  double rate = 20.0;              // instructions per second per channel
  int offset = 0;                  // added to the channels of the stream
  uint64_t noise = 0;              // bytes of line noise spread over the stream
  std::optional<TDestination> mqtt;  // the broker
  TMqttMode mqttMode = TMqttMode::Befehle;
  std::string mqttTopic = "meridax/device";    // where the stream and the answers go
  std::string mqttListen = "meridax/panel/#";  // where the application's instructions come from
  int mqttQos = 0;
  TFormat format = TFormat::Instructions;  // what the stream looks like (--format)
};

// Reads the command line (without the program name). On failure returns
// false and says why in error.
bool ParseOptions(const std::vector<std::string>& args, TOptions& options, std::string& error);

// "HOST:PORT", "[V6]:PORT", ":PORT" or "PORT"; the host defaults to
// 127.0.0.1.
bool ParseDestination(std::string_view text, TDestination& out, std::string& error);

// Whether the host is a loopback address; unparsable hosts are not.
bool IsLoopback(const std::string& host);

std::string Usage();

}  // namespace sim
