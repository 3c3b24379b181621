#include "link/MQTTPort.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "link/Convert.h"
#include "link/Framing.h"
#include "link/LineReader.h"
#include "link/MonitorLog.h"
#include "link/PortThread.h"
#include "link/Terminal.h"
#include "base/DebugTrace.h"

int32_t TMQTTPort::ConnectTimeoutMs = 3000;
int32_t TMQTTPort::ReconnectFirstMs = 1000;
int32_t TMQTTPort::ReconnectMaxMs = 30000;

namespace {

// A message this long holds no device's instructions: ignored whole, as an
// overlong datagram is.
constexpr size_t MaxCommandsPayload = 64 * 1024;

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    mosquitto_lib_init();
    std::atexit([] { mosquitto_lib_cleanup(); });
  });
}

bool hasControl(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

// Valid UTF-8 (MQTT topics must be), without the bytes MQTT forbids.
bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t more = 0;
    if (c < 0x80) more = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2) more = 1;
    else if ((c & 0xF0) == 0xE0) more = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) more = 3;
    else return false;
    if (more > 0 && i + more >= s.size()) return false;  // cut off
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

std::string topicCharacters(std::string_view topic) {
  if (topic.size() > 65535) return "Das Thema ist zu lang (höchstens 65535 Zeichen).";
  if (hasControl(topic) || !validUtf8(topic)) return "Das Thema enthält ein unzulässiges Zeichen (Steuerzeichen oder kein UTF-8).";
  return {};
}

std::string randomSuffix() {
  static const char digits[] = "0123456789abcdef";
  std::random_device device;
  std::mt19937 random(device());
  std::string s;
  for (int i = 0; i < 8; ++i) s += digits[random() % 16];
  return s;
}

}  // namespace

// ---- field checks ----

namespace mqtt {

std::string CheckHost(std::string_view host) {
  if (host.empty()) return "Bitte die Adresse des Brokers angeben.";
  for (const char c : host)
    if (static_cast<unsigned char>(c) <= 32 || c == 127 || c == '/' || c == '#')
      return "Die Adresse des Brokers enthält ein unzulässiges Zeichen.";
  return {};
}

std::string CheckPort(std::string_view port) { return CheckPortNumber(port); }

std::string CheckClientId(std::string_view id) {
  if (id.size() > 65535 || hasControl(id) || !validUtf8(id))
    return "Die Client-ID enthält ein unzulässiges Zeichen.";
  return {};
}

std::string CheckUser(std::string_view user) {
  if (hasControl(user)) return "Der Benutzername enthält ein unzulässiges Zeichen.";
  return {};
}

std::string CheckKeepAlive(int32_t seconds) {
  if (seconds < 5 || seconds > 65535) return "Keep-Alive muss zwischen 5 und 65535 Sekunden liegen.";
  return {};
}

std::string CheckFilter(std::string_view filter) {
  if (filter.empty()) return "Der Themenfilter darf nicht leer sein.";
  if (std::string why = topicCharacters(filter); !why.empty()) return why;
  size_t start = 0;
  for (;;) {
    const size_t slash = filter.find('/', start);
    const std::string_view level = filter.substr(start, slash == std::string_view::npos ? filter.npos : slash - start);
    if (level.find('#') != level.npos && (level != "#" || slash != std::string_view::npos))
      return "„#“ darf nur allein als letzte Ebene des Filters stehen (z. B. labor/#).";
    if (level.find('+') != level.npos && level != "+")
      return "„+“ darf nur allein eine ganze Ebene füllen (z. B. labor/+/temperatur).";
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

std::string CheckTopic(std::string_view topic) {
  if (topic.empty()) return "Das Thema zum Senden darf nicht leer sein.";
  if (std::string why = topicCharacters(topic); !why.empty()) return why;
  if (topic.find_first_of("+#") != topic.npos) return "Ein Thema zum Senden darf kein „+“ oder „#“ enthalten.";
  return {};
}

int32_t ChannelOfTopic(std::string_view topic) {
  const size_t slash = topic.rfind('/');
  const std::string_view last = slash == topic.npos ? topic : topic.substr(slash + 1);
  if (last.empty() || last.size() > 3) return 0;
  int32_t channel = 0;
  for (const char c : last) {
    if (c < '0' || c > '9') return 0;
    channel = channel * 10 + (c - '0');
  }
  return channel >= 1 && channel < ChannelCount ? channel : 0;
}

std::string InstructionFor(int32_t channel, std::string_view payload) {
  // Sensors often end their payload with a line break or pad it.
  while (!payload.empty() && (payload.back() == ' ' || payload.back() == '\r' || payload.back() == '\n' ||
                              payload.back() == '\t'))
    payload.remove_suffix(1);
  while (!payload.empty() && (payload.front() == ' ' || payload.front() == '\t')) payload.remove_prefix(1);
  // "#", the channel, the type and ";" around the payload: one too long
  // for an instruction is refused before anything is copied.
  const std::string digits = std::to_string(channel);
  if (payload.size() + digits.size() + 3 > MaxInstructionLength) return {};
  bool number = false;
  (void)GetDouble(payload, number);
  std::string ins;
  ins.reserve(payload.size() + digits.size() + 3);
  ins += '#';
  ins += digits;
  ins += number && !payload.empty() ? 'F' : 'S';
  const size_t start = ins.size();
  ins.append(payload);
  // As on a serial line, control characters become blanks.
  for (size_t i = start; i < ins.size(); ++i)
    if (static_cast<unsigned char>(ins[i]) < 32) ins[i] = ' ';
  ins += ';';
  return ins;
}

}  // namespace mqtt

// ---- the network thread ----

struct TMQTTSettings {
  std::string host;
  int port = 1883;
  std::string clientId;
  int keepAlive = 60;
  std::string subscribe;
  std::string publish;
  TMqttMode mode = TMqttMode::Commands;
  int qos = 0;
  std::string user;
  bool tls = false;
};

class TMQTTThread : public TPortThread {
 public:
  const char* ThreadName() const override { return "mx-mqtt"; }
  TMQTTThread(TMQTTPort* parent, TMQTTSettings settings)
      : Parent(parent), S(std::move(settings)), Lines(parent->Reading) {}
  ~TMQTTThread() override {
    RequestStop();
    Wait();
  }

  // UI thread, while the port is connected: the payload as it is, to the
  // publish topic.
  void PublishRaw(std::string_view bytes) {
    if (Client) publish(S.publish, bytes);
  }

  // UI thread, while the port is connected (the client lives until Wait).
  void Publish(std::string_view text) {
    if (!Client) return;
    if (S.mode == TMqttMode::Commands) {
      publish(S.publish, text);
      return;
    }
    // "Kanal im Thema": each instruction's payload to <prefix>/<channel>.
    TSerialFramer framer;
    framer.Feed(text.data(), text.size(), [&](std::string_view ins) {
      size_t type = 1;
      while (type < ins.size() && ins[type] >= '0' && ins[type] <= '9') ++type;
      if (type == 1 || type > 4 || type + 1 >= ins.size() || (ins[type] != 'F' && ins[type] != 'S')) return;
      const std::string topic = S.publish + "/" + std::string(ins.substr(1, type - 1));
      publish(topic, ins.substr(type + 1, ins.size() - type - 2));
    });
  }

 private:
  void publish(const std::string& topic, std::string_view payload) {
    // While the broker is away nothing is queued: a command that reached the
    // device half a minute after the user gave it could do harm, and the
    // library's queue would grow without bound. What is refused is counted.
    if (!Parent->BrokerUp()) {
      Parent->publishFailed_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    const int rc = mosquitto_publish(Client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), S.qos, false);
    if (rc == MOSQ_ERR_SUCCESS) {
      Parent->published_.fetch_add(1, std::memory_order_relaxed);
      MonitorSent(*Parent, payload);
    } else
      Parent->publishFailed_.fetch_add(1, std::memory_order_relaxed);
  }

  std::string where() const { return "MQTT " + S.host + ":" + std::to_string(S.port); }

  // News for the UI thread, through the port's polled inbox.
  void tell(TLinkEvent::TState state, std::string reason = {}, std::string note = {}, bool connectFailed = false) {
    if (!note.empty()) CmdLn(note);
    TLinkEvent event;
    event.State = state;
    event.Reason = std::move(reason);
    event.Note = std::move(note);
    event.ConnectFailed = connectFailed;
    Parent->PostLinkEvent(std::move(event));
  }

  std::string nextTry() const { return "; neuer Versuch in " + std::to_string((Pause + 999) / 1000) + " s"; }

  static std::string connackText(int rc) {
    switch (rc) {
      case 1: return "der Broker kennt diese Protokollversion nicht";
      case 2: return "der Broker lehnt die Client-ID ab";
      case 3: return "der Broker ist nicht verfügbar";
      case 4: return "Benutzername oder Passwort falsch (Passwort aus " + std::string(TMQTTPort::PasswordVariable) + ")";
      case 5: return "keine Berechtigung für diesen Broker";
      default: return "der Broker lehnt die Verbindung ab (Code " + std::to_string(rc) + ")";
    }
  }

  // `e` is errno as it was right after the failing call.
  static std::string errorText(int rc, int e = 0) {
    if (rc == MOSQ_ERR_ERRNO) {
      if (e == ECONNREFUSED) return "Verbindung abgelehnt, kein Broker an dieser Adresse";
      if (e == ETIMEDOUT || e == EHOSTUNREACH || e == ENETUNREACH) return "Broker nicht erreichbar";
      return std::strerror(e);
    }
    if (rc == MOSQ_ERR_EAI) return "Adresse des Brokers unbekannt";
    if (rc == MOSQ_ERR_CONN_LOST) return "Verbindung abgebrochen";
    if (rc == MOSQ_ERR_NO_CONN) return "keine Verbindung";
    if (rc == MOSQ_ERR_TLS) return "TLS-Fehler (Zertifikat des Brokers nicht bestätigt?)";
    if (rc == MOSQ_ERR_KEEPALIVE) return "der Broker antwortet nicht mehr";
    return mosquitto_strerror(rc);
  }

  // ---- libmosquitto's callbacks, on this thread ----

  static void onConnect(mosquitto*, void* self, int rc) { static_cast<TMQTTThread*>(self)->connected(rc); }
  static void onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    static_cast<TMQTTThread*>(self)->message(m);
  }

  void connected(int rc) {
    ConnackSeen = true;
    ConnackCode = rc;
    if (rc == 0) subscribe();
  }

  void subscribe() {
    const int rc = mosquitto_subscribe(Client, nullptr, S.subscribe.c_str(), S.qos);
    if (rc != MOSQ_ERR_SUCCESS) CmdLn(where(), ": Abonnieren fehlgeschlagen: ", errorText(rc, errno));
  }

  void message(const mosquitto_message* m) {
    if (!m || !m->topic) return;
    const std::string_view topic(m->topic);
    const std::string_view payload(static_cast<const char*>(m->payload),
                                   m->payloadlen > 0 ? static_cast<size_t>(m->payloadlen) : 0);
    MonitorReceived(*Parent, payload, true);
    TTerminal* terminal = Terminal;
    if (!terminal) return;
    if (S.mode == TMqttMode::ChannelInTopic) {
      const int32_t channel = mqtt::ChannelOfTopic(topic);
      const std::string ins = channel > 0 ? mqtt::InstructionFor(channel, payload) : std::string();
      if (ins.empty()) {
        Parent->ignored_.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      TDecoderLockGuard lock(*terminal, this, Parent);
      terminal->Decoder(ins);
      Parent->received_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    if (payload.size() > MaxCommandsPayload) {
      Parent->ignored_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    if (Parent->Reading.Format() == TReadFormat::Lines) {
      // A message is one or more whole lines.
      TDecodeSession session(terminal, this, Parent);
      Lines.FeedMessage(payload.data(), payload.size(), session);
      Parent->received_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // Framed as on a serial line, but a message is whole: an instruction
    // never continues in the next one.
    TSerialFramer framer;
    bool locked = false;
    framer.Feed(payload.data(), payload.size(), [&](std::string_view ins) {
      if (!locked) {
        terminal->WaitLockDecoder(this, Parent);
        locked = true;
      }
      terminal->Decoder(ins);
    });
    if (locked) {
      terminal->ReleaseDecoder();
      Parent->received_.fetch_add(1, std::memory_order_relaxed);
    } else {
      Parent->ignored_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // ---- the thread ----

  void Body() override {
    initLibrary();
    mosquitto* client = mosquitto_new(S.clientId.c_str(), true, this);
    if (!client) {
      ReportOpen(false, "MQTT-Client lässt sich nicht anlegen");
      return;
    }
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_threaded_set(client, true);  // the UI thread publishes while this one runs the loop
    mosquitto_connect_callback_set(client, &TMQTTThread::onConnect);
    mosquitto_message_callback_set(client, &TMQTTThread::onMessage);
    std::string why;
    if (!S.user.empty()) {
      const char* password = std::getenv(TMQTTPort::PasswordVariable);
      if (mosquitto_username_pw_set(client, S.user.c_str(), password) != MOSQ_ERR_SUCCESS)
        why = "Benutzername oder Passwort werden nicht angenommen (kein gültiges UTF-8?)";
    }
    if (S.tls) {
      // The system's certificate store, and the broker's name must match
      // its certificate.
      if (mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1) != MOSQ_ERR_SUCCESS)
        why = "TLS wird von der MQTT-Bibliothek nicht unterstützt";
    }
    // What fails here is the settings or the library, never the network:
    // Connect waits for this report, and for nothing that needs the broker.
    if (!why.empty()) {
      ReportOpen(false, why);
      mosquitto_destroy(client);
      return;
    }
    Client = client;
    ReportOpen(true, why);
    if (WaitForGo()) {
      CmdLn("Thread started");
      run();
      CmdLn("Thread ended");
    }
    const bool up = Parent->BrokerUp();
    Parent->brokerUp_.store(false, std::memory_order_release);
    if (up) {
      // Publications still queued (QoS 1) go out first, within a moment.
      mosquitto_disconnect(client);
      for (int i = 0; i < 5 && mosquitto_loop(client, 10, 1) == MOSQ_ERR_SUCCESS; ++i) {
      }
    }
    mosquitto_destroy(client);
  }

  // Connects, serves the connection, and after a failure or a loss tries
  // again with a pause that doubles up to ReconnectMaxMs, until the stop.
  // The first attempt's failure is told as a failed connection, a loss
  // once, the broker's answer after either once; the attempts between are
  // not told.
  void run() {
    Pause = TMQTTPort::ReconnectFirstMs;
    bool first = true;
    bool everUp = false;
    bool told = false;  // a failure or a loss was told since the broker last answered
    while (!Stopping()) {
      std::string why;
      if (attempt(everUp, why)) {
        Parent->brokerUp_.store(true, std::memory_order_release);
        Pause = TMQTTPort::ReconnectFirstMs;
        std::string note;
        if (told) note = where() + (everUp ? ": wieder verbunden, „" : ": verbunden, „") + S.subscribe + "“ abonniert";
        tell(TLinkEvent::TState::Up, {}, std::move(note));
        everUp = true;
        told = false;
        why = serve();
        if (Stopping()) break;
        Parent->brokerUp_.store(false, std::memory_order_release);
        tell(TLinkEvent::TState::Down, why, where() + ": Verbindung zum Broker verloren (" + why + ")" + nextTry());
        told = true;
      } else {
        if (Stopping()) break;
        if (first) {
          tell(TLinkEvent::TState::Down, why,
               where() + ": Verbindung zum Broker fehlgeschlagen (" + why + ")" + nextTry(), true);
          told = true;
        } else {
          CmdLn(where(), ": neuer Versuch fehlgeschlagen: ", why);
        }
      }
      first = false;
      if (WaitForStopFor(Pause)) break;
      Pause = std::min(Pause * 2, TMQTTPort::ReconnectMaxMs);
    }
  }

  // One attempt, at most ConnectTimeoutMs for the broker's answer; true
  // once it accepted, otherwise `why` tells why not. A broker that took
  // the connection once is reconnected to (the library keeps its address).
  bool attempt(bool again, std::string& why) {
    ConnackSeen = false;
    ConnackCode = 0;
    int rc = again ? mosquitto_reconnect_async(Client)
                   : mosquitto_connect_async(Client, S.host.c_str(), S.port, S.keepAlive);
    int e = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
      why = errorText(rc, e);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TMQTTPort::ConnectTimeoutMs);
    while (!ConnackSeen) {
      if (Stopping()) {
        why = "abgebrochen";
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        why = "der Broker antwortet nicht";
        return false;
      }
      rc = mosquitto_loop(Client, 50, 1);
      e = errno;
      if (rc != MOSQ_ERR_SUCCESS && !ConnackSeen) {
        why = errorText(rc, e);
        return false;
      }
    }
    if (ConnackCode != 0) {
      why = connackText(ConnackCode);
      return false;
    }
    return true;
  }

  // Runs the connection until it is lost (returns why) or a stop comes.
  std::string serve() {
    while (!Stopping()) {
      const int rc = mosquitto_loop(Client, 20, 1);  // a stop is noticed within 20 ms
      const int e = errno;
      if (rc != MOSQ_ERR_SUCCESS) return errorText(rc, e);
    }
    return {};
  }

  TMQTTPort* Parent;
  const TMQTTSettings S;
  TLineReader Lines;  // for a port set to read plain lines (mode "Befehle" only)
  mosquitto* Client = nullptr;  // set before the open is reported; used by Publish after it
  bool ConnackSeen = false;
  int ConnackCode = 0;
  int Pause = 1000;
};

// ---- TMQTTPort ----

TMQTTPort::TMQTTPort() = default;

TMQTTPort::~TMQTTPort() { Disconnect(); }

TMQTTPort* TMQTTPort::ElemCreate() { return Created(new TMQTTPort()); }

std::string TMQTTPort::Describe() const { return "MQTT-Broker " + Host + ":" + Port; }

std::string TMQTTPort::ActiveClientId() const { return activeClientId_; }

void TMQTTPort::Connect() {
  if (Connected) {
    CmdLn("MQTT: Verbindung ist bereits vorhanden");
    return;
  }
  Disconnect();
  std::string why = mqtt::CheckHost(Host);
  if (why.empty()) why = mqtt::CheckPort(Port);
  if (why.empty()) why = mqtt::CheckClientId(ClientId);
  if (why.empty()) why = mqtt::CheckUser(User);
  if (why.empty()) why = mqtt::CheckKeepAlive(KeepAlive);
  if (why.empty()) why = mqtt::CheckFilter(Subscribe);
  if (why.empty()) why = mqtt::CheckTopic(Publish);
  if (!why.empty()) {
    Connected = false;
    LastError = why;
    CmdLn("MQTT: Verbindung konnte nicht hergestellt werden: ", why);
    return;
  }
  TMQTTSettings s;
  s.host = Host;
  s.port = std::atoi(Port.c_str());
  s.clientId = ClientId.empty() ? "meridax-" + randomSuffix() : ClientId;
  s.keepAlive = KeepAlive;
  s.subscribe = Subscribe;
  s.publish = Publish;
  s.mode = Mode;
  s.qos = Qos;
  s.user = User;
  s.tls = Tls;
  activeClientId_ = s.clientId;
  received_ = 0;
  ignored_ = 0;
  published_ = 0;
  publishFailed_ = 0;
  // Open returns once the client is made; the broker is reached on the
  // thread after StartReceive.
  auto thread = std::make_unique<TMQTTThread>(this, std::move(s));
  if (!thread->Open(why)) {
    thread->Wait();
    Connected = false;
    LastError = why;
    CmdLn("MQTT: Verbindung konnte nicht hergestellt werden: ", why);
    return;
  }
  LastError.clear();
  Thread = std::move(thread);
  Connected = true;
  TLinkEvent connecting;
  connecting.State = TLinkEvent::TState::Connecting;
  PostLinkEvent(std::move(connecting));
  CmdLn("MQTT: Verbindung wird aufgebaut");
}

void TMQTTPort::StartReceive() {
  if (Thread) Thread->Go();
}

void TMQTTPort::Disconnect() {
  if (!Thread) return;
  Connected = false;
  Thread->RequestStop();
  Thread->Wait();
  Thread.reset();
  PostLinkEvent(TLinkEvent{});  // closed: after every event of the thread
}

void TMQTTPort::Send(std::string_view text) {
  if (Connected && Thread) Thread->Publish(text);
}

void TMQTTPort::SendRaw(std::string_view bytes) {
  if (Connected && Thread) Thread->PublishRaw(bytes);
}
