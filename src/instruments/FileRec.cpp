/*
 * Writes the numbers an element receives to a file and decides at each connection whether it may.
 * AskBeforeConnect gathers the user's answers; StreamStart then checks the target through refusal
 * and starts Recorder, ResultUpdate feeds it, ScreenUpdate ticks it and StreamStop ends it. The
 * plan of targets and the sets of answers are shared by the recorders, since two of them on one
 * file must both be held back. FLInit and EEInit describe the saved fields and the editor rows.
 */
#include "instruments/FileRec.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "editing/PropertyEditor.h"
#include "instruments/DrawHelpers.h"
#include "project/FileHandling.h"
#include "project/FileLoad.h"
#include "base/DebugTrace.h"

TFLSet* TMXFileRec::FLSetFileRec = nullptr;
std::function<void(const QString&)> TMXFileRec::OnProblem;
std::function<bool(const QString&)> TMXFileRec::Ask;

namespace {
constexpr TColor kGrey = 0xC0C0C0;
constexpr int kLabelLeft = 3, kLabelHeight = 20;

QString quoted(const QString& s) { return QStringLiteral("„") + s + QStringLiteral("“"); }

std::vector<TMXFileRec*> allRecorders() {
  std::vector<TMXFileRec*> all;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
    if (auto* r = dynamic_cast<TMXFileRec*>(e)) all.push_back(r);
  return all;
}

// Every recorder's file, judged once per connection: each recorder must
// know the others' files before the first of them opens its own.
struct TPlan {
  // False means the targets are out of date and have to be judged again before use.
  bool valid = false;
  // Keyed by address, so a recorder must take its entry out when it is destroyed.
  std::map<const TMXFileRec*, TRecordTarget> targets;
};
TPlan& plan() {
  static TPlan p;
  return p;
}
void makePlan() {
  TPlan& p = plan();
  p.targets.clear();
  // Target reads the recorder's state at this moment; a later change of name does not show until
  // the plan is made again.
  for (TMXFileRec* r : allRecorders()) p.targets.emplace(r, r->Target());
  p.valid = true;
}
std::vector<TMXFileRec*> planSharing(const TMXFileRec* self) {
  std::vector<TMXFileRec*> others;
  const TPlan& p = plan();
  const auto mine = p.targets.find(self);
  // A recorder without an entry shares with nobody.
  if (mine == p.targets.end()) return others;
  // Files are compared by Identity, not by the name typed. The result follows the order of
  // addresses in the map, not the order on the panel.
  for (const auto& [r, t] : p.targets)
    if (r != self && t.Identity == mine->second.Identity) others.push_back(const_cast<TMXFileRec*>(r));
  return others;
}

// A yes holds for one file of one project; a no for one connection.
QSet<QString>& consents() {
  static QSet<QString> s;
  return s;
}
// Emptied at the start of each AskBeforeConnect, so a file turned down once is asked about again
// at the next connection.
QSet<QString>& declines() {
  static QSet<QString> s;
  return s;
}
QString consentKey(const TRecordTarget& t) {
  // The project is part of the key, so consent given in one project does not carry over to another
  // that uses the same file. The line break keeps the two parts apart.
  return QString::fromStdString(TFileLoad::ProjectFileName) + QLatin1Char('\n') + t.Identity;
}
}  // namespace

TMXFileRec::TMXFileRec(QWidget* owner) : TMXFramedElement(owner, kGrey) {
  MXControlType = 10;
  Description = "MXFileRec";
  SourceType = stFormula;
  // Takes the pointer as it stands now, so FLInit has to run before the first recorder is built.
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
  // Writes to Label2 and aligns it, so the labels must exist by now.
  SetFileName(DefaultFileName);
  DenomUpdate();
  CreateEditOwner();
}

// A recorder deleted while it records still writes what came and closes.
TMXFileRec::~TMXFileRec() {
  Recorder.Stop();
  // planSharing would otherwise hand out a pointer to a destroyed recorder.
  plan().targets.erase(this);
}

TMXFileRec* TMXFileRec::ElemCreate() { return CreateOnPanel<TMXFileRec>(); }

TMXFileRec* TMXFileRec::AddNew() {
  // Chosen before the recorder exists: the constructor gives it DefaultFileName, which would then
  // count as taken.
  const std::string name = UnusedFileName();
  TMXFileRec* r = ElemCreate();
  r->SetFileName(name);
  return r;
}

std::string TMXFileRec::UnusedFileName() {
  std::set<std::string> used;
  // An empty name counts as the default, as it does in FullFileName.
  for (const TMXFileRec* r : allRecorders()) used.insert(r->FileName.empty() ? DefaultFileName : r->FileName);
  if (!used.count(DefaultFileName)) return DefaultFileName;
  // Takes the first free number: with the default and "record-2.dat" in use, the result is
  // "record-3.dat". The loop ends because only finitely many names are taken.
  for (int i = 2;; ++i) {
    std::string name = "record-" + std::to_string(i) + ".dat";
    if (!used.count(name)) return name;
  }
}

void TMXFileRec::PanelResize() {
  const int w = std::max(width() - kLabelLeft, 0);
  Label1->setGeometry(kLabelLeft, 0, w, kLabelHeight);
  Label2->setGeometry(kLabelLeft, kLabelHeight, w, kLabelHeight);
  // Must follow the resize, since the alignment depends on the box's width.
  alignFileName();
}

// Decoding thread: the value goes to the recorder's chain at once.
void TMXFileRec::ResultUpdate(double value) {
  TMXElement::ResultUpdate(value);
  Recorder.Push(value);
}

void TMXFileRec::ScreenUpdate() {
  Recorder.Tick();
  // Problems are reported from here rather than from ResultUpdate, which runs on the decoding
  // thread.
  tellProblem();
}

std::string TMXFileRec::FullFileName() const {
  // Names are appended directly, so the folder must end in a separator. With "/p/", "a.dat" gives
  // "/p/a.dat" and "sub/a.dat" gives "/p/sub/a.dat", while "/tmp/a.dat" stays as it is.
  const std::string& folder = TFileLoad::ProjectPath;
  if (FileName.empty()) return folder + DefaultFileName;
  if (TFileHandling::ExtractPath(FileName).empty()) return folder + FileName;  // a bare name
  // A name with a folder stands as it is when absolute; a relative one lies
  // in the project's folder as well, not wherever the program was started.
  if (QDir::isAbsolutePath(QString::fromStdString(FileName))) return FileName;
  return folder + FileName;
}

TRecordTarget TMXFileRec::Target() const {
  // The last argument is true as long as the recorder is in its first session, so the judgement
  // can differ between the first connection and later ones.
  return CheckRecordTarget(FileName, TFileLoad::ProjectPath, TFileLoad::ProjectFileName, !Recorder.IsNotFirstSession);
}

std::vector<TMXFileRec*> TMXFileRec::SharingFile(const std::string& name) const {
  std::vector<TMXFileRec*> others;
  // Works on a name that may not be set yet, which is why it does not use Target for this
  // recorder. Only Identity is read from the result. The others are judged afresh, not taken from
  // the plan.
  const QString mine = CheckRecordTarget(name, TFileLoad::ProjectPath, {}, false).Identity;
  for (TMXFileRec* r : allRecorders())
    if (r != this && r->Target().Identity == mine) others.push_back(r);
  return others;
}

void TMXFileRec::ForgetConsents() {
  consents().clear();
  declines().clear();
  // Makes the next StreamStart judge the files again along with the answers.
  plan().valid = false;
}

void TMXFileRec::AskBeforeConnect() {
  declines().clear();
  makePlan();
  for (TMXFileRec* r : allRecorders()) {
    // A reference into the plan, so makePlan must not run inside this loop.
    const TRecordTarget& t = plan().targets[r];
    // No question is put for a shared file: refusal turns the whole group down whatever the answer
    // would be.
    if (t.Verdict != TRecordTarget::TVerdict::Ask || !planSharing(r).empty()) continue;
    const QString key = consentKey(t);
    if (consents().contains(key)) continue;
    const QString question = QStringLiteral("Der ") + r->who() + QStringLiteral(" soll in die Datei\n") +
                             quoted(QDir::toNativeSeparators(t.Path)) + QStringLiteral("\nschreiben. ") +
                             t.Reasons.join(QLatin1Char(' ')) + QStringLiteral("\n\nSoll er dort aufzeichnen?");
    // With no handler in Ask, the answer counts as no.
    if (Ask && Ask(question))
      consents().insert(key);
    else
      declines().insert(key);
  }
  plan().valid = false;  // judged again at the start: the files may change meanwhile
}

// Three outcomes: nullopt lets the recorder start, a text refuses with a reason, and an empty text
// refuses silently because another recorder speaks for the group. A Refuse verdict comes before
// sharing, and sharing before consent. Relies on a plan made beforehand.
std::optional<QString> TMXFileRec::refusal(const TRecordTarget& t) {
  const QString off = QStringLiteral(" Er zeichnet bei dieser Verbindung nichts auf.");
  if (t.Verdict == TRecordTarget::TVerdict::Refuse) return t.Reasons.join(QLatin1Char(' ')) + off;
  const std::vector<TMXFileRec*> others = planSharing(this);
  if (!others.empty()) {
    // One message for the group, from the first of it on the panel.
    for (TMXElementBase* e : MXElementList.Items) {
      // Reaching itself before any other member makes this recorder the group's speaker. If A, B
      // and C share a file in that order, A gets the message while B and C return an empty text.
      if (e == this) break;
      if (std::find(others.begin(), others.end(), e) != others.end()) return QString();
    }
    std::vector<const TMXFileRec*> group{this};
    group.insert(group.end(), others.begin(), others.end());
    std::set<std::string> seen, repeated;
    for (const TMXFileRec* r : group)
      if (!seen.insert(r->MXCDenom).second) repeated.insert(r->MXCDenom);
    QStringList names;
    for (const TMXFileRec* r : group) {
      QString name = quoted(QString::fromStdString(r->MXCDenom));
      // Recorders of one name are told apart by where they stand.
      if (repeated.count(r->MXCDenom)) name += QStringLiteral(" bei %1, %2").arg(r->x()).arg(r->y());
      names << name;
    }
    // Split off so the list reads "A, B und C". The group has at least two members, so a name is
    // there to take and others remain to join.
    const QString last = names.takeLast();
    return QStringLiteral("Die Dateirekorder ") + names.join(QStringLiteral(", ")) + QStringLiteral(" und ") + last +
           (group.size() == 2 ? QStringLiteral(" schreiben beide in ") : QStringLiteral(" schreiben alle in ")) +
           quoted(QDir::toNativeSeparators(t.Path)) +
           QStringLiteral(". Keiner von ihnen zeichnet bei dieser Verbindung auf; geben Sie jedem eine eigene Datei.");
  }
  if (t.Verdict == TRecordTarget::TVerdict::Ask && !consents().contains(consentKey(t))) {
    const QString path = quoted(QDir::toNativeSeparators(t.Path));
    // Tells a refusal by the user from a file nobody was asked about, for instance one whose
    // verdict became Ask only after AskBeforeConnect.
    if (declines().contains(consentKey(t)))
      return QStringLiteral("Das Schreiben in ") + path + QStringLiteral(" wurde abgelehnt.") + off;
    return path + QStringLiteral(" wird nur nach Ihrer Zustimmung beschrieben. ") +
           t.Reasons.join(QLatin1Char(' ')) + off;
  }
  return std::nullopt;
}

void TMXFileRec::StreamStart() {
  CmdLn("Filerec:StreamStart");
  // The first recorder to start makes the plan for all; those that follow use the same one, so
  // none is judged after another has opened its file.
  if (!plan().valid) makePlan();
  // A recorder missing from the plan, such as one added after it was made, is judged alone.
  const TRecordTarget t = plan().targets.count(this) ? plan().targets[this] : Target();
  CmdLn("Filename:", t.Path.toStdString());
  if (const std::optional<QString> no = refusal(t)) {
    CmdLn("Filerec: refused");
    // A message for a group names every member already; the others say nothing.
    if (!planSharing(this).empty()) {
      if (!no->isEmpty()) tell(*no);
    } else {
      tell(who() + QStringLiteral(": ") + *no);
    }
    return;
  }
  Recorder.Start(t.Path);
  // Reports a problem from starting at once instead of waiting for the next screen update.
  tellProblem();
}

void TMXFileRec::StreamStop() {
  CmdLn("Filerec:StreamStop");
  // The next connection has to judge the files anew, because this session may have changed them.
  plan().valid = false;
  Recorder.Stop();
  tellProblem();
}

QString TMXFileRec::who() const {
  return MXCDenom.empty() ? QStringLiteral("Dateirekorder")
                          : QStringLiteral("Dateirekorder ") + quoted(QString::fromStdString(MXCDenom));
}

void TMXFileRec::tell(const QString& text) {
  CmdLn(text.toStdString());
  if (OnProblem) OnProblem(text);
}

void TMXFileRec::tellProblem() {
  const std::string problem = Recorder.TakeProblem();
  if (problem.empty()) return;
  tell(who() + QStringLiteral(": ") + QString::fromStdString(problem));
}

void TMXFileRec::DenomUpdate() {
  const bool name = ShowName && !MXCDenom.empty();
  const bool source = ShowSource && !MXCSource.empty();
  std::string text;
  if (name) text = MXCDenom;
  // Name "Temp" and source "a1" give "Temp=a1"; the source alone gives "=a1".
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
  // The new text may fit where the old one did not, so the alignment is decided again.
  alignFileName();
  EditUpdate();
}

// A name too long for the box shows its end, where the file's own name is.
void TMXFileRec::alignFileName() {
  // A box 100 wide leaves 97 for the text: a name of 120 pixels is set to the right, one of 80 to
  // the left.
  const bool tooWide = LabelWidth(Label2->text(), Label2->font()) > width() - kLabelLeft;
  Label2->setAlignment((tooWide ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void TMXFileRec::FLInit() {
  using K = TMXFileRec;
  FLSetFileRec = TFLSet::Create("MXFILEREC", &K::ElemCreate);
  // The last argument of each entry is its default. Those for name, size and file agree with what
  // the constructor sets: "Rekorder", 100 by 40 and DefaultFileName. A change to one should be
  // made in both places.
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
  // The same number as MXControlType in the constructor. The rows below are added without naming
  // the listing, so they have to stand between this call and Finish, in the order they are to
  // appear.
  TEEListing::AddListing(listing, 10);
  TEEETitel::Add(QStringLiteral("Dateirekorder"));
  TEEELinie::Add();
  TEEEZeichenUAuswahl::Add(QStringLiteral("Name"), QStringLiteral("Zeigen"), &K::GetDenom, &K::SetDenom,
                           &K::GetShowName, &K::SetShowName);
  TEEEEingangUAuswahl::Add(&K::GetSource, &K::SetSource, &K::GetShowSource, &K::SetShowSource);
  TEEELinie::Add();
  AddPlaceRows<K>();
  TEEELinie::Add();
  TEEEDateiauswahl* file = TEEEDateiauswahl::Add(QStringLiteral("Dateiname"), &K::GetFileName, &K::SetFileName);
  // Two recorders on one file would spoil each other's lines: said as the
  // name is typed, refused at "Verbinden".
  file->Check = [](TMXElementBase* e, const std::string& name) {
    // An empty text means no objection. If several recorders use the file, only the first found is
    // named.
    auto* self = dynamic_cast<TMXFileRec*>(e);
    if (!self) return QString();
    const std::vector<TMXFileRec*> others = self->SharingFile(name);
    if (others.empty()) return QString();
    return QStringLiteral("Auch ") + quoted(QString::fromStdString(others.front()->MXCDenom)) +
           QStringLiteral(" schreibt in diese Datei.");
  };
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
