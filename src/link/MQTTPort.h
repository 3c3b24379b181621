#pragma once
// The MQTT port: devices behind a broker. It subscribes to one topic filter
// and publishes what Transmitter sends to one topic, so several screens can
// watch the same devices and several devices can feed one panel.
//
// Its network thread (libmosquitto's loop, run by TMQTTThread) connects to
// the broker, decodes each message under the decoder lock, like the UDP
// receive thread, and never touches a widget. "Verbinden" checks the
// settings and starts the thread; it does not wait for the broker, whose
// answer (or silence, refusal, absence) comes as a link event (TLinkEvent,
// polled by the UI thread). A broker that does not take the first attempt
// within ConnectTimeoutMs is told like a failed connection; lost or never
// reached, the link stays up and the port tries again by itself with a
// growing pause (1 s doubling to 30 s) and subscribes again; each failure,
// loss and reconnection is told once.
//
// No password is kept in the project: it comes from the environment
// variable MERIDAX_MQTT_PASSWORD. Nothing from a message is executed or used
// as a path; payloads only reach the decoder.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/Port.h"

class TMQTTThread;

// The two ways to read a message, chosen per port.
enum class TMqttMode : int32_t {
  Commands = 0,        // "Befehle": the payload holds instructions framed as on a serial line
  ChannelInTopic = 1,  // "Kanal im Thema": topic's last level is the channel, payload the value
};

// Field checks for the interface sheet and for Connect: an empty text when
// the value can work, otherwise why not, in German, for the user.
namespace mqtt {
std::string CheckHost(std::string_view host);
std::string CheckPort(std::string_view port);  // 1..65535, decimal
std::string CheckClientId(std::string_view id);
std::string CheckUser(std::string_view user);
std::string CheckKeepAlive(int32_t seconds);         // 5..65535
std::string CheckFilter(std::string_view filter);    // subscribe: "+" and "#" as wildcards
std::string CheckTopic(std::string_view topic);      // publish: no wildcards
// The channel a topic names in mode "Kanal im Thema": its last level, a
// decimal 1..999 (no sign, no blanks); 0 when it names none.
int32_t ChannelOfTopic(std::string_view topic);
// A "Kanal im Thema" payload as the decoder's instruction: a number sets the
// channel's value, anything else its text (control characters blanked, as
// on a serial line). Empty when it is too long for an instruction.
std::string InstructionFor(int32_t channel, std::string_view payload);
}  // namespace mqtt

class TMQTTPort : public TMXPort {
 public:
  TMQTTPort();
  ~TMQTTPort() override;

  static TMQTTPort* ElemCreate();

  // Checks the settings and starts the network thread, which connects to
  // the broker in the background; returns at once. Connected false with
  // LastError only for settings that cannot work.
  void Connect() override;
  std::string Describe() const override;
  void Disconnect() override;
  // The thread reaches for the broker from here on, and decodes what it
  // sends (nothing is taken before).
  void StartReceive() override;
  // Publishes the text; nothing while not connected, before the broker
  // answered or while it is away (counted in PublishFailed). Never blocks.
  void Send(std::string_view text) override;
  // The payload as it is, to the publish topic, in either mode.
  void SendRaw(std::string_view bytes) override;
  bool Receives() const override { return true; }
  bool Sends() const override { return true; }

  // Settings, read and written by the project file and the interface sheet.
  void GetHost(std::string& out) const { out = Host; }
  void SetHost(const std::string& v) { Host = v; }
  void GetPort(std::string& out) const { out = Port; }
  void SetPort(const std::string& v) { Port = v; }
  void GetClientId(std::string& out) const { out = ClientId; }
  void SetClientId(const std::string& v) { ClientId = v; }
  void GetKeepAlive(int32_t& out) const { out = KeepAlive; }
  void SetKeepAlive(int32_t v) { KeepAlive = v; }
  void GetSubscribe(std::string& out) const { out = Subscribe; }
  void SetSubscribe(const std::string& v) { Subscribe = v; }
  void GetPublish(std::string& out) const { out = Publish; }
  void SetPublish(const std::string& v) { Publish = v; }
  void GetMode(int32_t& out) const { out = static_cast<int32_t>(Mode); }
  void SetMode(int32_t v) { Mode = v == 1 ? TMqttMode::ChannelInTopic : TMqttMode::Commands; }
  void GetQos(int32_t& out) const { out = Qos; }
  void SetQos(int32_t v) { Qos = v == 1 ? 1 : 0; }
  void GetUser(std::string& out) const { out = User; }
  void SetUser(const std::string& v) { User = v; }
  void GetTls(bool& out) const { out = Tls; }
  void SetTls(bool v) { Tls = v; }

  std::string Host = "localhost";        // the broker's address
  std::string Port = "1883";             // the broker's port
  std::string ClientId;                  // empty: "meridax-" and a random suffix at each connect
  int32_t KeepAlive = 60;                // seconds
  std::string Subscribe = "meridax/device/#";  // topic filter to read
  std::string Publish = "meridax/panel";       // topic (mode "Befehle") or prefix ("Kanal im Thema")
  TMqttMode Mode = TMqttMode::Commands;
  int32_t Qos = 0;                       // 0 or 1, for subscribing and publishing
  std::string User;                      // empty: no log-in
  bool Tls = false;                      // TLS with the system's certificate store

  // The environment variable that holds the broker password.
  static constexpr const char* PasswordVariable = "MERIDAX_MQTT_PASSWORD";
  // How long an attempt waits for the broker's answer.
  static int32_t ConnectTimeoutMs;
  // The first and the longest pause before a reconnection attempt.
  static int32_t ReconnectFirstMs;
  static int32_t ReconnectMaxMs;

  // While connected: whether the broker is reachable right now (any
  // thread; the UI shows LinkState, which follows the link events).
  bool BrokerUp() const { return brokerUp_.load(std::memory_order_acquire); }
  // The client id of the current (or last) connection.
  std::string ActiveClientId() const;
  // Counters since Connect (any thread): messages decoded, messages whose
  // topic named no channel or whose payload held nothing usable, messages
  // published, publications the library refused (broker lost).
  uint64_t Received() const { return received_.load(std::memory_order_relaxed); }
  uint64_t Ignored() const { return ignored_.load(std::memory_order_relaxed); }
  uint64_t Published() const { return published_.load(std::memory_order_relaxed); }
  uint64_t PublishFailed() const { return publishFailed_.load(std::memory_order_relaxed); }

 protected:
  // Opened again, it waits for the broker's answer like a new connection.
  TLinkEvent::TState ReopenedState() const override { return TLinkEvent::TState::Connecting; }

 private:
  friend class TMQTTThread;
  std::unique_ptr<TMQTTThread> Thread;
  std::string activeClientId_;  // UI thread
  std::atomic<bool> brokerUp_{false};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> ignored_{0};
  std::atomic<uint64_t> published_{0};
  std::atomic<uint64_t> publishFailed_{0};
};
