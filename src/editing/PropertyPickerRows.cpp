// The property editor's rows that pick rather than type: colour, font,
// check box, description and file.
#include "editing/PropertyRows.h"

#include <algorithm>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>

#include "Parser/Calculate.h"
#include "base/DebugTrace.h"
#include "editing/FieldText.h"
#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "instruments/Limits.h"
#include "instruments/MXElement.h"
#include "instruments/Shape.h"
#include "link/Convert.h"
#include "project/FileHandling.h"
#include "project/FileLoad.h"

// The folder the file dialog opens in while no project path is set; once there is one, OpenDialog
// starts in the project's folder instead.
QString TEEEDateiauswahl::StartFolder;

using namespace rowtext;

namespace {

// For display only: clDefault has no colour of its own to paint, so the box shows black for it.
// DialogFont.Color keeps clDefault, and that is what gets written.
TColor boxColour(TColor c) { return c == clDefault ? 0x000000 : c; }

// The white ground of ArrowPicture is turned transparent here, so the button's own face shows
// around the chevron. That picture must therefore keep a pure white ground.
QToolButton* arrowButton(QWidget* parent, int x, int y) {
  auto* b = new QToolButton(parent);
  b->setGeometry(x, y, 28, 28);
  b->setIcon(QIcon(QPixmap::fromImage(WithTransparentColour(ArrowPicture(), 0xFFFFFF))));  // white shows as transparent
  b->setIconSize(QSize(24, 24));
  return b;
}

// A TColor holds blue first and red last: the starting brush 0x004080FF is red 255, green 128,
// blue 64. It shows until the first successful fill. The box must take mouse events itself,
// because the rows open their colour dialog from an event filter on it.
TShape* colourBox(QWidget* parent, int x, int y, int w, int h) {
  auto* box = new TShape(parent);
  box->setGeometry(x, y, w, h);
  box->setBrushColor(0x004080FF);
  box->setPenColor(0x00B3ADAB);
  box->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  return box;
}

}  // namespace

// ---- colour ----

std::function<TColor(TColor)> TEEDialogs::ChooseColor = [](TColor initial) {
  // Qt returns an invalid colour when the dialog is cancelled. The initial colour then goes back
  // to the caller, which cannot tell this from a confirmed choice of the same colour.
  const QColor c = QColorDialog::getColor(ToQColor(initial, Qt::black), TEEListing::PropertyForm);
  return c.isValid() ? FromQColor(c) : initial;
};

// Works on a copy of the initial font, so that what the dialog's result does not set here, the
// colour above all, survives the choice. Qt gives a point size of -1 for a font sized in pixels;
// the old size is kept then.
std::function<TMXFont(const TMXFont&)> TEEDialogs::ChooseFont = [](const TMXFont& initial) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, ToQFont(initial), TEEListing::PropertyForm);
  if (!ok) return initial;
  TMXFont f = initial;
  f.Name = ss(chosen.family());
  f.Size = chosen.pointSize() > 0 ? chosen.pointSize() : initial.Size;
  f.Bold = chosen.bold();
  f.Italic = chosen.italic();
  f.Underline = chosen.underline();
  f.StrikeOut = chosen.strikeOut();
  return f;
};

// A save dialog also accepts a name no file has yet. Qt reports cancelling as an empty name, which
// becomes nullopt here, so callers can tell it from a choice.
std::function<std::optional<QString>(const QString&)> TEEDialogs::ChooseFile = [](const QString& start) {
  const QString name = QFileDialog::getSaveFileName(TEEListing::PropertyForm, QStringLiteral("Dateiname"), start);
  return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
};

// The box ends at 235 + 92 = 327, five pixels before the button at 332; the font and file rows
// keep the same right edge.
TEEEFarbe::TEEEFarbe() {
  Text1Label = label(QString(), 10, 10, 130);
  Input1Edit = edit(140, 7, 90);
  ColorBox = colourBox(this, 235, 8, 92, 26);
  ColorBtn = arrowButton(this, 332, 7);
  ColorBox->installEventFilter(this);
  connect(ColorBtn, &QToolButton::clicked, this, &TEEEFarbe::OpenDialog);
  onEditDone(Input1Edit, [this] {
    TColor c = 0;
    // checkField comes first because it sets or clears the red mark. A refused text stops here: it
    // stays in the field and nothing is written.
    if (!checkField(Input1Edit, colourProblem) || !ColourFromText(Input1Edit->text(), c)) return;
    const bool wrote = ColorWrite(loaded(), c);
    // Starts as the colour just typed, so the field still shows something sensible if the reader
    // returns false.
    TColor back = c;
    ColorRead(loaded(), back);
    showColor(back);  // in the stored form: "#ff0000" shows as $000000FF
    written(wrote);
  });
}
TEEEFarbe* TEEEFarbe::Add(const QString& caption, TReadMethod<TColor> r, TWriteMethod<TColor> w) {
  auto row = std::make_unique<TEEEFarbe>();
  row->Text1Label->setText(caption);
  row->ColorRead = std::move(r);
  row->ColorWrite = std::move(w);
  return TEEListing::Append(std::move(row));
}
// Keeps the three views of the colour in step: the value the dialog starts from, the text and the
// box. The field is left unmodified, so losing the focus afterwards does not count as an edit.
void TEEEFarbe::showColor(TColor c) {
  DialogColor = c;
  Input1Edit->setText(qs(ColorToHex(c)));
  Input1Edit->setModified(false);
  ColorBox->setBrushColor(c);
}
void TEEEFarbe::LoadValues(TMXElementBase* e) {
  TColor c = 0;
  if (ColorRead(TFLItem(e), c)) showColor(c);
}
// Reached from the button and, through the event filter, from a click on the box.
void TEEEFarbe::OpenDialog() {
  // Confirmed or not, the dialog's colour is shown and written: cancelling
  // writes the colour shown before, which changes nothing.
  showColor(TEEDialogs::ChooseColor(DialogColor));
  checkField(Input1Edit, colourProblem);  // the dialog's colour replaces a refused text
  written(ColorWrite(loaded(), DialogColor));
}
// The release on the box is consumed once the dialog has run. Everything else has to go on to
// TEEEintrag, whose filter handles Esc in a refused field; checkField installs this same object as
// the filter there.
bool TEEEFarbe::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ColorBox && event->type() == QEvent::MouseButtonRelease) {
    OpenDialog();
    return true;
  }
  return TEEEintrag::eventFilter(watched, event);
}

// ---- font ----

TEEEFont::TEEEFont() {
  Text1Label = label(QString(), 10, 10, 130);
  Input1Edit = edit(140, 7, 90);
  Input2Edit = edit(235, 7, 35);
  ColorBox = colourBox(this, 275, 8, 52, 26);
  FontBtn = arrowButton(this, 332, 7);
  ColorBox->installEventFilter(this);
  connect(FontBtn, &QToolButton::clicked, this, &TEEEFont::OpenFontDialog);
  // Both fields end in one handler, because the font is written as a whole whichever field was
  // changed.
  onEditDone(Input1Edit, [this] { editDone(); });
  onEditDone(Input2Edit, [this] { editDone(); });
}
TEEEFont* TEEEFont::Add(const QString& caption, TReadMethod<TMXFont> r, TWriteMethod<TMXFont> w) {
  auto row = std::make_unique<TEEEFont>();
  row->Text1Label->setText(caption);
  row->FontRead = std::move(r);
  row->FontWrite = std::move(w);
  return TEEListing::Append(std::move(row));
}
void TEEEFont::showFont() {
  Input1Edit->setText(qs(DialogFont.Name));
  Input2Edit->setText(intText(DialogFont.Size));
  Input1Edit->setModified(false);
  Input2Edit->setModified(false);
  ColorBox->setBrushColor(boxColour(DialogFont.Color));
}
// DialogFont is the row's working copy. It holds the colour and the styles that have no text
// field, so a later edit of name or size writes them back unchanged.
void TEEEFont::LoadValues(TMXElementBase* e) {
  TMXFont f;
  if (FontRead(TFLItem(e), f)) {
    DialogFont = f;
    showFont();
  }
}
// Name and size are checked each on its own; what passes is written.
void TEEEFont::editDone() {
  // Both checks run before either result is tested, so each field gets or loses its own mark. A
  // good name beside a refused size is written together with the size DialogFont already had.
  const bool nameOk = checkField(Input1Edit, fontNameProblem);
  const bool sizeOk = checkField(Input2Edit, fontSizeProblem);
  if (!nameOk && !sizeOk) return;
  if (nameOk) DialogFont.Name = ss(Input1Edit->text());
  bool ok = false;
  if (sizeOk) DialogFont.Size = GetInt(ss(Input2Edit->text()), ok);
  written(FontWrite(loaded(), DialogFont));
}
// Cancelling hands back the same font, which is then shown and written again. An empty name is
// replaced by "default" before it reaches the field and the writer.
void TEEEFont::OpenFontDialog() {
  DialogFont = TEEDialogs::ChooseFont(DialogFont);
  if (DialogFont.Name.empty()) DialogFont.Name = "default";
  showFont();
  // The dialog's font replaces refused texts.
  checkField(Input1Edit, fontNameProblem);
  checkField(Input2Edit, fontSizeProblem);
  written(FontWrite(loaded(), DialogFont));
}
// Changes only the colour, so the name and size fields are not touched and a refused text in them
// keeps its mark. The box goes through boxColour, while the writer gets the value as chosen.
void TEEEFont::OpenColorDialog() {
  DialogFont.Color = TEEDialogs::ChooseColor(DialogFont.Color);
  ColorBox->setBrushColor(boxColour(DialogFont.Color));
  written(FontWrite(loaded(), DialogFont));
}
bool TEEEFont::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ColorBox && event->type() == QEvent::MouseButtonRelease) {
    OpenColorDialog();
    return true;
  }
  return TEEEintrag::eventFilter(watched, event);
}

// ---- check box, description, file ----

TEEEAuswahlFeld::TEEEAuswahlFeld() {
  Text1Label = label(QString(), 10, 10, 130);
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setGeometry(145, 9, 60, 20);
  // clicked fires for the user's action only, not for setChecked. With toggled, filling the row
  // from an instrument would write the value straight back.
  connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) { written(BoolWrite(loaded(), on)); });
}
TEEEAuswahlFeld* TEEEAuswahlFeld::Add(const QString& caption, const QString& checkCaption, TReadMethod<bool> r,
                                      TWriteMethod<bool> w) {
  auto row = std::make_unique<TEEEAuswahlFeld>();
  row->Text1Label->setText(caption);
  row->CheckBox1->setText(checkCaption);
  // Wide enough for its caption ("csv-kompatibel"), never narrower than before.
  row->CheckBox1->resize(std::max(row->CheckBox1->width(), row->CheckBox1->sizeHint().width()),
                         row->CheckBox1->height());
  row->BoolRead = std::move(r);
  row->BoolWrite = std::move(w);
  return TEEListing::Append(std::move(row));
}
void TEEEAuswahlFeld::LoadValues(TMXElementBase* e) {
  bool on = false;
  if (BoolRead(TFLItem(e), on)) CheckBox1->setChecked(on);
}

// The text starts 10 pixels down and takes the rest of the row: a height of 60 leaves 50 for it.
// Below a height of 10 it gets none rather than a negative one. The caller must pass enough height
// for the wrapped text, since the scroll bar is off.
TEEEBeschreibung::TEEEBeschreibung(int height) : TEEEintrag(height) {
  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(6, 10, 360, std::max(height - 10, 0));
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette pal = Memo1->palette();
  // A transparent base lets the listing's ground show through. It is set for the disabled group
  // too, as that is the one Qt paints with once the row is disabled.
  pal.setColor(QPalette::Base, Qt::transparent);
  pal.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
  // Greyed, as the row is disabled, but dark enough to read on the ground.
  pal.setColor(QPalette::Disabled, QPalette::Text, ToQColor(DescriptionText));
  pal.setColor(QPalette::Text, ToQColor(DescriptionText));
  Memo1->setPalette(pal);
  setEnabled(false);
}
TEEEBeschreibung* TEEEBeschreibung::Add(int height, const QString& text) {
  auto row = std::make_unique<TEEEBeschreibung>(height);
  row->Memo1->setPlainText(text);
  return TEEListing::Append(std::move(row));
}

TEEEDateiauswahl::TEEEDateiauswahl() {
  Text1Label = label(QString(), 10, 10, 130);
  Input1Edit = edit(140, 7, 187);
  DateiBtn = arrowButton(this, 332, 7);
  connect(DateiBtn, &QToolButton::clicked, this, &TEEEDateiauswahl::OpenDialog);
  onEditDone(Input1Edit, [this] {
    CmdLn("Dateiauswahl:EditDone");
    // FileName has to be set before UpdateWarning, which checks this member and not the field's
    // text.
    FileName = ss(Input1Edit->text());
    const bool wrote = StringWrite(loaded(), FileName);
    UpdateWarning(TEEListing::LoadedMXElement);
    written(wrote);
  });
  // Under the field: what is wrong with the file the name gives.
  WarnLabel = noteLabel();
}
// Check is optional and Add does not set it. Without it, or without an element, the empty text
// clears the note.
void TEEEDateiauswahl::UpdateWarning(TMXElementBase* e) { setNote(Check && e ? Check(e, FileName) : QString()); }
TEEEDateiauswahl* TEEEDateiauswahl::Add(const QString& caption, TReadMethod<std::string> r,
                                        TWriteMethod<std::string> w) {
  auto row = std::make_unique<TEEEDateiauswahl>();
  row->Text1Label->setText(caption);
  row->StringRead = std::move(r);
  row->StringWrite = std::move(w);
  return TEEListing::Append(std::move(row));
}
// The warning is worked out again at every fill, as Check is given the element along with the
// name.
void TEEEDateiauswahl::LoadValues(TMXElementBase* e) {
  std::string v;
  if (StringRead(TFLItem(e), v)) {
    FileName = v;
    Input1Edit->setText(qs(v));
    Input1Edit->setModified(false);
  }
  UpdateWarning(e);
}
void TEEEDateiauswahl::OpenDialog() {
  const std::string& projectPath = TFileLoad::ProjectPath;
  const QString start = projectPath.empty() ? StartFolder : qs(projectPath);
  const std::optional<QString> chosen = TEEDialogs::ChooseFile(start);
  // Unlike the colour and font dialogs, a cancelled file dialog writes nothing.
  if (!chosen) return;
  FileName = ss(QDir::toNativeSeparators(*chosen));
  // Files in the project folder, or below it, are kept by their names
  // relative to it: they go with the project, and need no question.
  if (!projectPath.empty() && FileName.size() > projectPath.size() && FileName.compare(0, projectPath.size(), projectPath) == 0)
    FileName = FileName.substr(projectPath.size());
  Input1Edit->setText(qs(FileName));
  Input1Edit->setModified(false);
  // Setting the text from code does not raise editingFinished, so the write, the warning and the
  // report are done here in the same order as after typing.
  const bool wrote = StringWrite(loaded(), FileName);
  UpdateWarning(TEEListing::LoadedMXElement);
  written(wrote);
}
