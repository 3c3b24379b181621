/*
 * Builds the title, the read-only text and the close button once; the title keeps its fixed place,
 * while resizeEvent lays out the other two from the window's current size.
 */
#include "shell/AboutBox.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shell/Version.h"

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Über Meridax"));
  resize(700, 437);
  auto* title = new QLabel(QStringLiteral("Meridax V%1 (Vorversion)").arg(MeridaxVersion()), this);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPixelSize(20);
  title->setFont(bold);
  title->setGeometry(16, 12, 668, 32);
  Memo = new QPlainTextEdit(this);
  Memo->setReadOnly(true);
  Memo->setFrameShape(QFrame::NoFrame);
  // arg() applies to the version line alone; the long text is joined on afterwards, so it may hold
  // percent signs.
  Memo->setPlainText(QStringLiteral("Version: V%1\n").arg(MeridaxVersionLong()) + QStringLiteral(
      "Datum: 25.02.2016\n"
      "\n"
      "Meridax beobachtet und steuert ein Gerät, etwa eine Mikrocontroller-Platine, über serielle "
      "Schnittstellen und UDP. Gerät und Meridax tauschen kurze Textbefehle aus: \"#5F12,3;\" setzt "
      "Kanal 5 auf 12,3, \"#25STest;\" setzt den Text von Kanal 25 auf \"Test\".\n"
      "\n"
      "Instrumente zeigen das Ergebnis einer Formel über Kanalwerte an, etwa \"#5*2+1\" oder "
      "\"min(#1;#2)\". Ein Projekt mit Schnittstellen und Instrumenten wird als .mrdx-Datei gespeichert.\n"
      "\n"
      "Lizenz: GNU General Public License, Version 3 oder später (GPL-3.0-or-later). Meridax ist freie "
      "Software und kommt ohne jede Gewährleistung."));
  ButtonClose = new QPushButton(QStringLiteral("Schließen"), this);
  ButtonClose->resize(108, 34);
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::close);
}

void TFormAbout::resizeEvent(QResizeEvent*) {
  // The title ends at 12 + 32 = 44, above the text's top at 52. 34 is the button's height and 28
  // the two 14-pixel gaps around it: at 700 x 437 the text gets 668 x 323.
  Memo->setGeometry(16, 52, width() - 32, height() - 52 - 34 - 28);
  ButtonClose->move(width() - 108 - 16, height() - 34 - 14);
}
