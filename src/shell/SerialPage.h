#pragma once
// The serial port's page of the interface sheet: at the left the device
// field with the devices present and the line settings; at the right the
// flow control, the line states at open and "Board zurücksetzen". Both fit
// the window's first size. The device field's list shows what a separate
// list of the devices would, and is asked for anew whenever it opens.
// TInterfaceSheet's serial members are defined in SerialPage.cpp.

#include <QComboBox>
#include <QString>
#include <functional>
#include <vector>

#include "link/ComPort.h"

// The device field: an editable combo box whose list is filled anew each
// time it opens, so a board plugged in after start is there. An entry's
// text is the device's path (what the field takes); the list shows after
// it what the system knows of the device, which is also its tooltip.
class TDeviceCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit TDeviceCombo(QWidget* parent);

  // The devices as the list's entries (on Windows the usual COM names
  // after them; with none, an entry that says so and cannot be chosen);
  // the text in the field stays.
  void SetDevices(const std::vector<TComPort::TDeviceInfo>& devices);
  // Runs before the list opens: the sheet asks the system again.
  std::function<void()> BeforePopup;
  void showPopup() override;

  // An entry's description, USB ids and serial number, on one line.
  static constexpr int DetailRole = Qt::UserRole + 1;
  static constexpr int MaxPopupWidth = 520;
};

// What the system knows of a device beside its path, on one line, e.g.
// "Arduino Uno, USB 2341:0043, Seriennr. 85736323"; empty when nothing.
QString DeviceDetail(const TComPort::TDeviceInfo& device);
// The path and what the system knows, a line each.
QString DeviceToolTip(const TComPort::TDeviceInfo& device);
