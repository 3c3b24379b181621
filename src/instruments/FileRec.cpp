#include "instruments/FileRec.h"

#include <QDir>

#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "project/FileHandling.h"
#include "project/FileLoad.h"
#include "shell/DebugTrace.h"

TFLSet* TMXFileRec::FLSetFileRec = nullptr;
std::function<void(const QString&)> TMXFileRec::OnProblem;

namespace {
constexpr TColor kGrey = 0xC0C0C0;
constexpr int kLabelLeft = 3, kLabelHeight = 20;
}  // namespace

TMXFileRec::TMXFileRec(QWidget* owner) : TMXFramedElement(owner, kGrey) {
  MXControlType = 10;
  Description = "MXFileRec";
  SourceType = stFormula;
  MXFileLoadSet = FLSetFileRec;
  FrameWidth = 1;
  Background.PenWidth = 1;
  Label1 = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  Label2 = new TTextLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  for (TTextLabel* l : {Label1, Label2}) l->setBackground(ToQColor(kGrey, Qt::lightGray));
  resize(100, 40);
  PanelResize();
  MXCDenom = "Rekorder";
  StartStopNotify = true;
  HasScreenUpdate = true;
  HideInRunMode = true;
  SetFileName(DefaultFileName);
  DenomUpdate();
  CreateEditOwner();
}

// A recorder deleted while it records still writes what came and closes.
TMXFileRec::~TMXFileRec() { Recorder.Stop(); }

TMXFileRec* TMXFileRec::ElemCreate() { return CreateOnPanel<TMXFileRec>(); }

void TMXFileRec::PanelResize() {
  const int w = std::max(width() - kLabelLeft, 0);
  Label1->setGeometry(kLabelLeft, 0, w, kLabelHeight);
  Label2->setGeometry(kLabelLeft, kLabelHeight, w, kLabelHeight);
  alignFileName();
}

// Decoding thread: the value goes to the recorder's chain at once.
void TMXFileRec::ResultUpdate(double value) {
  TMXElement::ResultUpdate(value);
  Recorder.Push(value);
}

void TMXFileRec::ScreenUpdate() {
  Recorder.Tick();
  tellProblem();
}

std::string TMXFileRec::FullFileName() const {
  const std::string& folder = TFileLoad::ProjectPath;
  if (FileName.empty()) return folder + DefaultFileName;
  if (TFileHandling::ExtractPath(FileName).empty()) return folder + FileName;  // a bare name
  // A name with a folder stands as it is when absolute; a relative one lies
  // in the project's folder as well, not wherever the program was started.
  if (QDir::isAbsolutePath(QString::fromStdString(FileName))) return FileName;
  return folder + FileName;
}

void TMXFileRec::StreamStart() {
  CmdLn("Filerec:StreamStart");
  const std::string name = FullFileName();
  CmdLn("Filename:", name);
  Recorder.Start(QString::fromStdString(name));
  tellProblem();
}

void TMXFileRec::StreamStop() {
  CmdLn("Filerec:StreamStop");
  Recorder.Stop();
  tellProblem();
}

void TMXFileRec::tellProblem() {
  const std::string problem = Recorder.TakeProblem();
  if (problem.empty()) return;
  const QString who = MXCDenom.empty() ? QStringLiteral("Dateirekorder")
                                       : QStringLiteral("Dateirekorder „") + QString::fromStdString(MXCDenom) +
                                             QStringLiteral("“");
  const QString text = who + QStringLiteral(": ") + QString::fromStdString(problem);
  CmdLn(text.toStdString());
  if (OnProblem) OnProblem(text);
}

void TMXFileRec::DenomUpdate() {
  const bool name = ShowName && !MXCDenom.empty();
  const bool source = ShowSource && !MXCSource.empty();
  std::string text;
  if (name) text = MXCDenom;
  if (source) text += "=" + MXCSource;
  Label1->setText(QString::fromStdString(text));
}

void TMXFileRec::SetShowSource(bool v) {
  ShowSource = v;
  DenomUpdate();
  EditUpdate();
}

void TMXFileRec::SetShowName(bool v) {
  ShowName = v;
  DenomUpdate();
  EditUpdate();
}

void TMXFileRec::SetFileName(const std::string& v) {
  FileName = v;
  Label2->setText(QString::fromStdString(FileName));
  alignFileName();
  EditUpdate();
}

// A name too long for the box shows its end, where the file's own name is.
void TMXFileRec::alignFileName() {
  const bool tooWide = LabelWidth(Label2->text(), Label2->font()) > width() - kLabelLeft;
  Label2->setAlignment((tooWide ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void TMXFileRec::FLInit() {
  using K = TMXFileRec;
  FLSetFileRec = TFLSet::Create("MXFILEREC", &K::ElemCreate);
  FLSetFileRec->Add(TFLEString("denom", &K::GetDenom, &K::SetDenom, "Rekorder"))
      .Add(TFLEString("source", &K::GetSource, &K::SetSource, ""))
      .Add(TFLEBool("showDenom", &K::GetShowName, &K::SetShowName, true))
      .Add(TFLEBool("showSource", &K::GetShowSource, &K::SetShowSource, true))
      .Add(TFLEIntXY("position", &K::GetLeft, &K::SetLeft, &K::GetTop, &K::SetTop, TIntXY{0, 0}))
      .Add(TFLEIntXY("size", &K::GetWidth, &K::SetWidth, &K::GetHeight, &K::SetHeight, TIntXY{100, 40}))
      .Add(TFLEString("file", &K::GetFileName, &K::SetFileName, DefaultFileName))
      .Add(TFLEBool("ordinal", &K::GetHasOrdinal, &K::SetHasOrdinal, true))
      .Add(TFLEBool("timestamp", &K::GetHasTimestamp, &K::SetHasTimestamp, false))
      .Add(TFLEBool("csvfile", &K::GetCSVFile, &K::SetCSVFile, false));
}

void TMXFileRec::EEInit() {
  using K = TMXFileRec;
  auto* listing = new TEEListing;
  TEEListing::AddListing(listing, 10);
  TEEETitel::Add(QStringLiteral("Dateirekorder"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEEingangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEEDateiauswahl::Add(QStringLiteral("Dateiname"), &K::GetFileName, &K::SetFileName);
  TEEELinie::Add();
  TEEEAuswahlFeld::Add(QStringLiteral("Nummerierung"), QStringLiteral("Aufzeichnen"), &K::GetHasOrdinal,
                       &K::SetHasOrdinal);
  TEEEAuswahlFeld::Add(QStringLiteral("Zeitstempel"), QStringLiteral("Aufzeichnen"), &K::GetHasTimestamp,
                       &K::SetHasTimestamp);
  TEEELinie::Add();
  TEEEAuswahlFeld::Add(QStringLiteral("Dateiformat"), QStringLiteral("csv-kompatibel"), &K::GetCSVFile,
                       &K::SetCSVFile);
  TEEELinie::Add();
  TEEEBeschreibung::Add(
      220, QStringLiteral("Schreibt eingehende numerische Werte in Datei. Optional können die Werte durchnummeriert "
                          "werden und/oder mit einem Zeitstempel (in Sekunden) versehen werden. Nach dem Öffnen des "
                          "Projekts und nach \"Werte zurücksetzen\" wird die Datei überschrieben. Ansonsten werden bei "
                          "mehrmaligem Verbinden die Werte jeweils angehängt.\r\nDie Option \"csv-kompatibel\" "
                          "ermöglicht eine Spaltentrennung beim Öffnen der Datei mit Tabellenkalkulationen."));
  TEEELinie::Add();
  listing->Finish();
}
