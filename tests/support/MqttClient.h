#pragma once
// A plain MQTT client for tests: plays the device (or another screen) on the
// broker. Its own libmosquitto thread receives; messages are kept in order.

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class MqttClient {
 public:
  struct Message {
    std::string topic;
    std::string payload;
  };

  explicit MqttClient(uint16_t port, const std::string& id = {}) {
    mosquitto_lib_init();
    // An empty id becomes null, which lets the library make one up; it accepts that only with a
    // clean session, hence the true. The callbacks get `this` back as their user pointer, so the
    // object must stay at its address.
    client_ = mosquitto_new(id.empty() ? nullptr : id.c_str(), true, this);
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
      auto* me = static_cast<MqttClient*>(self);
      std::lock_guard lock(me->mutex_);
      // A refused connection (rc not 0) wakes the waiter too, but WaitConnected then goes on
      // waiting until its time is up and returns false.
      me->connected_ = rc == 0;
      me->changed_.notify_all();
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      auto* me = static_cast<MqttClient*>(self);
      std::lock_guard lock(me->mutex_);
      ++me->subscribed_;
      me->changed_.notify_all();
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* me = static_cast<MqttClient*>(self);
      std::lock_guard lock(me->mutex_);
      me->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload),
                                                     static_cast<size_t>(m->payloadlen))});
      me->changed_.notify_all();
    });
    mosquitto_loop_start(client_);
    mosquitto_connect_async(client_, "127.0.0.1", port, 60);
  }
  ~MqttClient() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);  // ends once the disconnect is through; no thread cancelled
    mosquitto_destroy(client_);
  }
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  bool WaitConnected(int ms = 5000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return connected_; });
  }
  // Subscribes and waits for the broker's acknowledgement.
  bool Subscribe(const std::string& filter, int qos = 1) {
    int before;
    {
      std::lock_guard lock(mutex_);
      // Noted before the request goes out, as the acknowledgement may arrive before the wait
      // begins: with 1 noted, a count of 2 ends the wait at once.
      before = subscribed_;
    }
    if (mosquitto_subscribe(client_, nullptr, filter.c_str(), qos) != MOSQ_ERR_SUCCESS) return false;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return subscribed_ > before; });
  }
  // True means the library took the message, not that the broker has acknowledged it. It is sent
  // unretained.
  bool Publish(const std::string& topic, const std::string& payload, int qos = 1) {
    return mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                             false) == MOSQ_ERR_SUCCESS;
  }
  // Waits until at least `count` messages are in; returns all of them.
  std::vector<Message> WaitMessages(size_t count, int ms = 5000) {
    std::unique_lock lock(mutex_);
    // Messages are never removed, so `count` is a total: after two, waiting for one more takes 3.
    // On a time-out the result is shorter than `count`.
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return messages_.size() >= count; });
    return messages_;
  }
  std::vector<Message> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  int subscribed_ = 0;
  std::vector<Message> messages_;
};
