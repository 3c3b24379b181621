#pragma once
// The row kinds of the property editor: each row shows one or two settings
// of the instrument the editor shows (a caption, a field, a pair of fields,
// a colour, a font, a check box, a file name, a description) and writes
// every finished edit straight back through the kind's write operation.
// Rows are made by their kind's Add, into the listing being built.

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/Convert.h"
#include "project/FontValue.h"
#include "project/Methods.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TMXElementBase;
class TShape;

// The editor's ground and the colour of its description text (contrast
// above 6:1 on that ground).
inline constexpr TColor PropertyGround = 0xF0F0F0;
inline constexpr TColor DescriptionText = 0x595959;
inline constexpr TColor SourceErrorText = 0x0000B0;  // dark red

// Base of all rows: a 380-pixel-wide panel in a listing's area. Under its
// fields a row may carry a note: why a typed text was refused, why a formula
// does not compile, what is wrong with a file. The note wraps over as many
// lines as it needs, the row grows with it, and its tooltip holds it whole.
class TEEEintrag : public QWidget {
  Q_OBJECT
 public:
  explicit TEEEintrag(int height = 40);
  virtual void LoadValues(TMXElementBase* element);
  // Fills the row from the instrument. Every refused text goes, unless
  // `keepRefused`: the instrument changed elsewhere (moved, undone) while
  // the user is still at a refused text, which then stays as typed.
  void Fill(TMXElementBase* element, bool keepRefused = false);
  // Why the field's text was refused; empty when it was not.
  QString Refusal(const QLineEdit* field) const;
  // The note under the fields; null until a row first needs one.
  QLabel* NoteLabel = nullptr;
  // The note label, made at its place under the fields when first needed.
  QLabel* noteLabel();
  // Told after every write through any row, with the instrument written to
  // (the value may equal the old one: a cancelled dialog writes it again).
  static std::function<void(TMXElementBase*)> OnWritten;

 protected:
  // Why a text cannot be taken; empty when it can.
  using TTextCheck = std::function<QString(const QString& text)>;

  QLabel* label(const QString& text, int x, int y, int w, int h = 20);
  QLineEdit* edit(int x, int y, int w, int h = 20);
  // Calls `done` when an edit of `e` is finished (Enter or focus lost).
  void onEditDone(QLineEdit* e, std::function<void()> done);
  // The instrument the editor shows; every write goes to it.
  static TFLItem loaded();
  // Tells OnWritten of a write when `wrote` (the write reached the instrument).
  static void written(bool wrote = true);
  // Checks the field's text. A refused text stays in the field, framed red,
  // with the reason in the note, until the text typed there passes (the mark
  // goes at once, the value is written when the edit is done), Esc brings
  // back the stored value, or the row is filled again. True when it passes.
  bool checkField(QLineEdit* field, const TTextCheck& check);
  // An integer or real field done: a text that passes its check (a number,
  // and `range` when given) is written, and the field shows what the
  // instrument took. True when written.
  bool intDone(QLineEdit* field, const TReadMethod<int32_t>& read, const TWriteMethod<int32_t>& write,
               const std::function<QString(int32_t)>& range = {});
  bool realDone(QLineEdit* field, const TReadMethod<double>& read, const TWriteMethod<double>& write);
  // The note's own text (a formula's error, a file's warning), shown after
  // the refusals; empty: none.
  void setNote(const QString& text);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TMark {
    QLineEdit* Field;
    QWidget* Frame;  // red, under the field
    QString Why;
    TTextCheck Check;
  };
  TMark* markOf(const QLineEdit* field);
  void unmark(QLineEdit* field);
  void unmarkAll();
  // The note's text and the row's height from the marks and the own note.
  void showNote();

  std::vector<TMark> marks_;
  QString note_;
  int baseHeight_;
};

class TEEETitel : public TEEEintrag {
  Q_OBJECT
 public:
  static TEEETitel* Add(const QString& title);
  QLabel* Text1Label;
};

class TEEELinie : public TEEEintrag {
  Q_OBJECT
 public:
  static TEEELinie* Add();
  TShape* Line;
  TEEELinie();
};

class TEEEZeichenfeld : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEZeichenfeld();
  static TEEEZeichenfeld* Add(const QString& caption, TReadMethod<std::string> r, TWriteMethod<std::string> w);
  void Init(const QString& caption);
  void LoadValues(TMXElementBase* element) override;
  QLabel* Text1Label;
  QLineEdit* Input1Edit;
  TReadMethod<std::string> StringRead;
  TWriteMethod<std::string> StringWrite;
};

class TEEEZeichenUAuswahl : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEZeichenUAuswahl();
  static TEEEZeichenUAuswahl* Add(const QString& caption, const QString& checkCaption, TReadMethod<std::string> sr,
                                  TWriteMethod<std::string> sw, TReadMethod<bool> br, TWriteMethod<bool> bw);
  void LoadValues(TMXElementBase* element) override;
  // Shows under the field why the instrument's source does not compile
  // (signal rows only).
  void UpdateSourceError(TMXElementBase* element);
  QLabel* Text1Label;
  QLabel* Text2Label = nullptr;
  QLabel* ErrorLabel = nullptr;  // signal rows: the note, which tells the source's error
  QLineEdit* Input1Edit;
  QCheckBox* CheckBox1;
  TReadMethod<std::string> StringRead;
  TWriteMethod<std::string> StringWrite;
  TReadMethod<bool> BoolRead;
  TWriteMethod<bool> BoolWrite;

 protected:
  void bind(TReadMethod<std::string> sr, TWriteMethod<std::string> sw, TReadMethod<bool> br, TWriteMethod<bool> bw);
};

class TEEEEingangUAuswahl : public TEEEZeichenUAuswahl {
  Q_OBJECT
 public:
  static TEEEEingangUAuswahl* Add(TReadMethod<std::string> sr, TWriteMethod<std::string> sw, TReadMethod<bool> br,
                                  TWriteMethod<bool> bw);
};

class TEEEAusgangUAuswahl : public TEEEZeichenUAuswahl {
  Q_OBJECT
 public:
  static TEEEAusgangUAuswahl* Add(TReadMethod<std::string> sr, TWriteMethod<std::string> sw, TReadMethod<bool> br,
                                  TWriteMethod<bool> bw);
};

class TEEEEingang : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEEingang();
  static TEEEEingang* Add(TReadMethod<std::string> r, TWriteMethod<std::string> w);
  void LoadValues(TMXElementBase* element) override;
  QLabel* Text1Label;
  QLabel* Text2Label;
  QLineEdit* Input1Edit;
  TReadMethod<std::string> SourceRead;
  TWriteMethod<std::string> SourceWrite;
};

class TEEEPaarFeld : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEPaarFeld();
  void Init(const QString& caption, const QString& first, const QString& second);
  QLabel* Text0Label;
  QLabel* Text1Label;
  QLineEdit* Input1Edit;
  QLabel* Text2Label;
  QLineEdit* Input2Edit;
};

class TEEEIntPaar : public TEEEPaarFeld {
  Q_OBJECT
 public:
  TEEEIntPaar();
  static TEEEIntPaar* Add(const QString& caption, const QString& first, const QString& second,
                          TReadMethod<int32_t> r1, TWriteMethod<int32_t> w1, TReadMethod<int32_t> r2,
                          TWriteMethod<int32_t> w2);
  void LoadValues(TMXElementBase* element) override;
  TReadMethod<int32_t> Int1Read;
  TWriteMethod<int32_t> Int1Write;
  TReadMethod<int32_t> Int2Read;
  TWriteMethod<int32_t> Int2Write;
  // Why a number is refused beyond being one; unset: every number is taken
  // (the instrument holds it to its limits).
  std::function<QString(int32_t)> Int1Check;
  std::function<QString(int32_t)> Int2Check;
};

// Why a width or height is refused: below MinInstrumentSize an instrument
// can hardly be seen or clicked.
QString InstrumentSizeCheck(int32_t size);

// The rows "Position" and "Abmaße" that every instrument's listing has.
template <class K>
void AddPlaceRows() {
  TEEEIntPaar::Add(QStringLiteral("Position"), QStringLiteral("X ="), QStringLiteral("Y ="), &K::GetLeft, &K::SetLeft,
                   &K::GetTop, &K::SetTop);
  TEEEIntPaar* size = TEEEIntPaar::Add(QStringLiteral("Abmaße"), QStringLiteral("Breite"), QStringLiteral("Höhe"),
                                       &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight);
  size->Int1Check = InstrumentSizeCheck;
  size->Int2Check = InstrumentSizeCheck;
}

class TEEERealPaar : public TEEEPaarFeld {
  Q_OBJECT
 public:
  TEEERealPaar();
  static TEEERealPaar* Add(const QString& caption, const QString& first, const QString& second,
                           TReadMethod<double> r1, TWriteMethod<double> w1, TReadMethod<double> r2,
                           TWriteMethod<double> w2);
  void LoadValues(TMXElementBase* element) override;
  TReadMethod<double> Real1Read;
  TWriteMethod<double> Real1Write;
  TReadMethod<double> Real2Read;
  TWriteMethod<double> Real2Write;
};

class TEEEEinfachFeld : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEEinfachFeld();
  void Init(const QString& caption);
  QLabel* Text1Label;
  QLineEdit* Input1Edit;
};

class TEEEIntFeld : public TEEEEinfachFeld {
  Q_OBJECT
 public:
  TEEEIntFeld();
  static TEEEIntFeld* Add(const QString& caption, TReadMethod<int32_t> r, TWriteMethod<int32_t> w);
  void LoadValues(TMXElementBase* element) override;
  TReadMethod<int32_t> IntRead;
  TWriteMethod<int32_t> IntWrite;
};

class TEEERealFeld : public TEEEEinfachFeld {
  Q_OBJECT
 public:
  TEEERealFeld();
  static TEEERealFeld* Add(const QString& caption, TReadMethod<double> r, TWriteMethod<double> w);
  void LoadValues(TMXElementBase* element) override;
  TReadMethod<double> RealRead;
  TWriteMethod<double> RealWrite;
};

class TEEEDoppelFeld : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEDoppelFeld();
  void Init(const QString& first, const QString& second);
  QLabel* Text1Label;
  QLineEdit* Input1Edit;
  QLabel* Text2Label;
  QLineEdit* Input2Edit;
};

class TEEEIntDoppel : public TEEEDoppelFeld {
  Q_OBJECT
 public:
  TEEEIntDoppel();
  static TEEEIntDoppel* Add(const QString& first, const QString& second, TReadMethod<int32_t> r1,
                            TWriteMethod<int32_t> w1, TReadMethod<int32_t> r2, TWriteMethod<int32_t> w2);
  void LoadValues(TMXElementBase* element) override;
  TReadMethod<int32_t> Int1Read;
  TWriteMethod<int32_t> Int1Write;
  TReadMethod<int32_t> Int2Read;
  TWriteMethod<int32_t> Int2Write;
};

class TEEERealDoppel : public TEEEDoppelFeld {
  Q_OBJECT
 public:
  TEEERealDoppel();
  static TEEERealDoppel* Add(const QString& first, const QString& second, TReadMethod<double> r1,
                             TWriteMethod<double> w1, TReadMethod<double> r2, TWriteMethod<double> w2);
  void LoadValues(TMXElementBase* element) override;
  TReadMethod<double> Real1Read;
  TWriteMethod<double> Real1Write;
  TReadMethod<double> Real2Read;
  TWriteMethod<double> Real2Write;
};

class TEEEFarbe : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEFarbe();
  static TEEEFarbe* Add(const QString& caption, TReadMethod<TColor> r, TWriteMethod<TColor> w);
  void LoadValues(TMXElementBase* element) override;
  void OpenDialog();
  QLabel* Text1Label;
  QLineEdit* Input1Edit;
  TShape* ColorBox;
  QToolButton* ColorBtn;
  TColor DialogColor = 0;
  TReadMethod<TColor> ColorRead;
  TWriteMethod<TColor> ColorWrite;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showColor(TColor c);
};

class TEEEFont : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEFont();
  static TEEEFont* Add(const QString& caption, TReadMethod<TMXFont> r, TWriteMethod<TMXFont> w);
  void LoadValues(TMXElementBase* element) override;
  void OpenFontDialog();
  void OpenColorDialog();
  QLabel* Text1Label;
  QLineEdit* Input1Edit;
  QLineEdit* Input2Edit;
  TShape* ColorBox;
  QToolButton* FontBtn;
  TMXFont DialogFont;
  TReadMethod<TMXFont> FontRead;
  TWriteMethod<TMXFont> FontWrite;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showFont();
  void editDone();
};

class TEEEAuswahlFeld : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEAuswahlFeld();
  static TEEEAuswahlFeld* Add(const QString& caption, const QString& checkCaption, TReadMethod<bool> r,
                              TWriteMethod<bool> w);
  void LoadValues(TMXElementBase* element) override;
  QLabel* Text1Label;
  QCheckBox* CheckBox1;
  TReadMethod<bool> BoolRead;
  TWriteMethod<bool> BoolWrite;
};

class TEEEBeschreibung : public TEEEintrag {
  Q_OBJECT
 public:
  explicit TEEEBeschreibung(int height);
  static TEEEBeschreibung* Add(int height, const QString& text);
  QPlainTextEdit* Memo1;
};

class TEEEDateiauswahl : public TEEEintrag {
  Q_OBJECT
 public:
  TEEEDateiauswahl();
  static TEEEDateiauswahl* Add(const QString& caption, TReadMethod<std::string> r, TWriteMethod<std::string> w);
  void LoadValues(TMXElementBase* element) override;
  void OpenDialog();
  // Shows what Check says of the name now in the field (nothing: hidden).
  void UpdateWarning(TMXElementBase* element);
  QLabel* Text1Label;
  QLineEdit* Input1Edit;
  QToolButton* DateiBtn;
  QLabel* WarnLabel;  // the note, which tells the warning
  // A warning on a file name for an instrument ("" when none).
  std::function<QString(TMXElementBase*, const std::string&)> Check;
  std::string FileName;
  TReadMethod<std::string> StringRead;
  TWriteMethod<std::string> StringWrite;
  // The working directory at start-up: where the dialog opens without a project.
  static QString StartFolder;
};

// The dialogs the rows open; tests replace them. Each returns the value the
// dialog ends with: the chosen one, or the initial one when cancelled.
struct TEEDialogs {
  static std::function<TColor(TColor initial)> ChooseColor;
  static std::function<TMXFont(const TMXFont& initial)> ChooseFont;
  // nullopt when cancelled.
  static std::function<std::optional<QString>(const QString& startFolder)> ChooseFile;
};

// The "arrow" picture of the rows' buttons: a grey chevron on white, 28 x 28.
QImage ArrowPicture();

// A colour as the user may type it: "$" and eight hexadecimal digits (the
// stored form), "#RRGGBB", or a colour name Qt knows ("red", "darkblue").
// False for anything else, and for a colour with transparency.
bool ColourFromText(const QString& text, TColor& colour);
