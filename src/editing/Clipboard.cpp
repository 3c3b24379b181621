/*
 * Writes the same bytes to the clipboard in two formats and reads them back, trying the
 * application's own format first.
 */
#include "editing/Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

void PutOnClipboard(const std::string& blocks) {
  auto* data = new QMimeData;
  const QByteArray bytes(blocks.data(), static_cast<qsizetype>(blocks.size()));
  data->setData(InstrumentMimeType, bytes);
  data->setText(QString::fromUtf8(bytes));
  // The clipboard takes ownership of data here, so it must not be deleted.
  QApplication::clipboard()->setMimeData(data);
}

std::string ClipboardText() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data) return {};
  if (data->hasFormat(InstrumentMimeType)) return data->data(InstrumentMimeType).toStdString();
  return data->text().toStdString();
}
