#pragma once
// The resident set's peak since the last reset, for tests and benches that
// bound what a piece of work may take at its height. Writing 5 to
// /proc/self/clear_refs starts a new peak.

#include <QFile>

// The peak in KiB (0 where the system does not tell it).
inline long PeakResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}
// False where the system cannot start a new peak.
inline bool ResetPeakResident() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
