#include "shell/Version.h"

#include "MeridaxVersion.h"

QString MeridaxVersion() { return QStringLiteral(MERIDAX_VERSION); }

QString MeridaxVersionLong() {
  const QString describe = QStringLiteral(MERIDAX_GIT_DESCRIBE);
  if (describe.isEmpty()) return MeridaxVersion();
  return MeridaxVersion() + QStringLiteral(" (Entwicklungsstand ") + describe + QLatin1Char(')');
}
