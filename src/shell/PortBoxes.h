#pragma once
// The boxes in the interface sheet's column, one per port: the kind's small
// picture, its title and the port's main settings. A box is owned by its
// port (TMXPort::OwnedPortBox) and sits in the sheet's column; clicking it
// selects the port for the settings pages, the Delete key removes the port.

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "link/Convert.h"
#include "link/Port.h"

class QLabel;
class TInterfaceSheet;

class TPortBox : public QWidget, public TPortView {
  Q_OBJECT
 public:
  // Appends the box to PortBoxList and places it at the foot of the column.
  TPortBox(TInterfaceSheet* sheet, QWidget* column);
  ~TPortBox() override;

  // Shows the port's settings in LblSettings; nothing in the base.
  virtual void ValueUpdate() {}
  // The top at which the box belongs in the column (0 when it is not in
  // PortBoxList); stretches the sheet's grey frame to end 1 pixel below it.
  int GetCurrentTop();
  void SetMarkedLook(bool marked);

  int32_t PortType = 0;  // 1 serial, 2 UDP receive, 3 UDP send, 4 MQTT, 5 replay
  QLabel* LblTitel;
  QLabel* LblSettings;
  // The link's news under the settings (serial and UDP boxes): why the port
  // is down, in dark red, or SettingsTakenText, in dark green. The box is
  // NoteHeight taller while it shows; hidden otherwise.
  QLabel* LblNote;
  QLabel* Grafik;
  TMXPort* OwnedPort = nullptr;  // not owned

  static std::vector<TPortBox*> PortBoxList;  // creation order
  static TPortBox* Marked;                    // the selected box
  static TPortBox* CurrentPortBox;            // the box whose settings the pages show

  QLabel* LblReason;  // why the link is "getrennt"; hidden otherwise
  static constexpr TColor ReasonColor = 0x000090;  // dark red

  static constexpr int BoxHeight = 55;
  static constexpr int NoteHeight = 18;
  static constexpr TColor DownColor = 0x000090;   // dark red
  static constexpr TColor TakenColor = 0x006000;  // dark green
  static constexpr TColor NormalColor = 0xDEDEDE;
  static constexpr TColor MarkedColor = 0xE1DEC4;

 protected:
  // Kinds set their type, title and picture.
  void SetKind(int32_t type, const QString& title, const QString& picture);
  void SetSettingsText(const std::string& text);
  // The settings, and while the link is up the port's state after them:
  // " verbindet …" until the far side answers, " getrennt" while the device
  // or broker is lost (the port tries again by itself meanwhile), then the
  // reason: beside the title with `silentIsDown` (the broker's box), else
  // in the note line (ShowLinkNote). Too long for the box, the settings are
  // shortened in the middle so the state stays in view, and the reason at
  // its end; tooltips hold them whole.
  void ShowSettingsAndLink(const QString& settings, bool silentIsDown = false);
  // LblNote from the port's link as its events told it; the column is
  // re-stacked when the box grows or shrinks.
  void ShowLinkNote();
  // LblNote with this text in this colour (hidden when empty).
  void ShowNote(const QString& note, TColor colour);

  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  TInterfaceSheet* sheet_;

 private:
  friend class TInterfaceSheet;
};

// Box of a serial port: "COM5 | 115200 |", and the link's note. While it is
// the selected box, its link decides whether "Board zurücksetzen" works.
class TPBCom : public TPortBox {
  Q_OBJECT
 public:
  TPBCom(TInterfaceSheet* sheet, QWidget* column);
  void ValueUpdate() override;
};

// Box of a UDP receive port: "192.168.2.8 | 15005 |".
class TPBUdpRecv : public TPortBox {
  Q_OBJECT
 public:
  TPBUdpRecv(TInterfaceSheet* sheet, QWidget* column);
  void ValueUpdate() override;
};

// Box of a UDP send port: "192.168.2.7 | 15005 |".
class TPBUdpSend : public TPortBox {
  Q_OBJECT
 public:
  TPBUdpSend(TInterfaceSheet* sheet, QWidget* column);
  void ValueUpdate() override;
};

// Box of a replay: "demo.mxcap | 1× | Schleife |", and while connected the
// replay's position, its end or the damage it met in the note line.
class TPBReplay : public TPortBox {
  Q_OBJECT
 public:
  TPBReplay(TInterfaceSheet* sheet, QWidget* column);
  void ValueUpdate() override;
  static constexpr TColor PositionColor = 0x505050;  // dark grey
};

// Box of an MQTT port: "localhost:1883 | meridax/device/# |" and the
// broker's state.
class TPBMqtt : public TPortBox {
  Q_OBJECT
 public:
  TPBMqtt(TInterfaceSheet* sheet, QWidget* column);
  void ValueUpdate() override;
};
