#pragma once
// Instruments on the system clipboard: their project-file blocks as text,
// under a MIME type of our own and as plain text, so that another Meridax
// window or project can paste them and a person can read them.

#include <QString>
#include <string>

inline const QString InstrumentMimeType = QStringLiteral("application/x-meridax-instruments");

void PutOnClipboard(const std::string& blocks);
// Our own format where the clipboard holds it, else its plain text.
std::string ClipboardText();
