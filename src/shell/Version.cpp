/*
 * Joins the compiled-in version with a describe text that is stored at run time.
 */
#include "shell/Version.h"

namespace {
QString gitDescribe;
}

QString MeridaxVersion() { return QStringLiteral(MERIDAX_VERSION); }

void SetGitDescribe(const char* describe) { gitDescribe = QString::fromUtf8(describe); }

QString MeridaxVersionLong() {
  // Before SetGitDescribe runs, the long version equals the short one.
  if (gitDescribe.isEmpty()) return MeridaxVersion();
  return MeridaxVersion() + QStringLiteral(" (Entwicklungsstand ") + gitDescribe + QLatin1Char(')');
}
