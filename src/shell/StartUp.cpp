#include "shell/StartUp.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <QKeySequence>
#include <QShortcut>
#include <QTranslator>
#include <QLibraryInfo>
#include <mutex>
#include <set>
#include <vector>

#include "CustomButtons/IconButton.h"
#include <QLabel>

#include "editing/EditPanel.h"
#include "editing/PropertyEditor.h"
#include "editing/StatusNote.h"
#include "instruments/DrawHelpers.h"
#include "instruments/RecordTarget.h"
#include "instruments/MXElement.h"
#include "instruments/AnalogDisp.h"
#include "instruments/FileRec.h"
#include "instruments/Led.h"
#include "instruments/StringSend.h"
#include "instruments/MultiTimeChart.h"
#include "instruments/TimeChart.h"
#include "instruments/NumericDisp.h"
#include "instruments/PushButton.h"
#include "instruments/NumberEntry.h"
#include "instruments/Slider.h"
#include "instruments/ToggleSwitch.h"
#include "instruments/RemoteLabel.h"
#include "instruments/Shape.h"
#include "link/Convert.h"
#include "shell/CaptureControl.h"
#include "link/ComPort.h"
#include "link/MQTTPort.h"
#include "link/ReplayPort.h"
#include "link/MonitorLog.h"
#include "link/Port.h"
#include "link/TermCons.h"
#include "link/UDPPorts.h"
#include "project/FileHandling.h"
#include "project/ProjectState.h"
#include "project/FileLoad.h"
#include "project/PortSets.h"
#include "link/Terminal.h"
#include "shell/AboutBox.h"
#include "base/DebugTrace.h"
#include "shell/InterfaceSheet.h"
#include "shell/MainForm.h"
#include "shell/RunSheet.h"
#include "shell/SheetSelect.h"
#include "shell/MonitorSheets.h"
#include "shell/PortBoxes.h"
#include "shell/TabBar.h"

TShell* Shell = nullptr;

// Qt's own dialogs and buttons (file, font and colour dialogs, message box
// buttons) speak German like the rest of the program, whatever the system's
// language. Returns false when the translations are not installed.
bool LoadQtTranslations() {
  static bool loaded = false;
  if (loaded) return true;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(qApp);
  if (!translator->load(QStringLiteral("qtbase_de"), folder)) {
    delete translator;
    return false;
  }
  QApplication::installTranslator(translator);
  loaded = true;
  return true;
}

void PrepareApplication() {
  ConsoleInit();
  LoadQtTranslations();
  // The window's fonts as designed, with metric-compatible free fonts where
  // the system lacks them.
  QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  QFont::insertSubstitutions(QStringLiteral("Lucida Console"),
                             {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
  // Numbers are written with the user's decimal separator, read once here.
  const QString point = QLocale().decimalPoint();
  SetDecimalSeparator(point.isEmpty() ? '.' : point.at(0).toLatin1());
  HelperInit();
}

namespace {

// A caption update is on its way (at most one per turn of the event loop).
// Dropped with the window that would have run it, so it is cleared when the
// shell goes: a shell made after it would otherwise never update its caption.
bool captionPending = false;

void fillPanel(QWidget* sheet) {
  sheet->setGeometry(sheet->parentWidget()->rect());
}

// Read errors reported on receive threads, waiting for the UI thread.
std::mutex& readErrorsMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& pendingReadErrors() {
  static std::vector<std::string> v;
  return v;
}

// Shows each waiting read error in a box that does not block the UI.
void showReadErrors(TMainForm& form) {
  std::vector<std::string> errors;
  {
    std::lock_guard lock(readErrorsMutex());
    errors.swap(pendingReadErrors());
  }
  for (const std::string& message : errors) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Meridax"), QString::fromStdString(message),
                                QMessageBox::Ok, &form);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->open();
  }
}

// The ports' link events (MQTT: connecting, the broker lost, back, never
// reached) reach their boxes, the console and, for a broker that did not
// take "Verbinden", the failure message. Each port keeps its own inbox, so
// the news of a removed port went with it.
void applyLinkEvents(TShell& shell) {
  for (TMXPort* port : TMXPort::PortList) {
    size_t dropped = 0;
    const std::vector<TLinkEvent> events = port->TakeLinkEvents(dropped);
    if (events.empty()) continue;
    if (dropped > 0)
      shell.Cons->Note(port->Describe() + ": " + std::to_string(dropped) + " ältere Meldungen zur Verbindung ausgelassen");
    for (const TLinkEvent& event : events) {
      if (!event.Note.empty()) shell.Cons->Note(event.Note);
      if (event.ConnectFailed)
        shell.MainForm->ShowConnectFailure(QString::fromStdString(
            port->Describe() + ": " + event.Reason + "\nWeitere Versuche laufen im Hintergrund."));
    }
    if (auto* box = dynamic_cast<TPortBox*>(port->OwnedPortBox.get())) box->ValueUpdate();
  }
}

void statusFramesUpdate(TShell& shell) {
  shell.MainForm->StatusFrame->setPenColor(shell.Term->StatusColour());
  shell.MainForm->StatusFrame1->setPenColor(shell.Cons->StatusColour());
}

void wireTerminalView(TShell& shell) {
  TTerminal& t = *shell.Terminal;
  TMainForm& f = *shell.MainForm;
  t.View.SetStatus = [&f](TColor c, std::string_view caption) {
    f.ConnectStatus3->setBrushColor(c);
    f.StatusLabel->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    if (c == StatusConnecting) f.StatusLabel->setToolTip(QString());  // a new attempt: the old reason is past
  };
  t.View.SetAliveVisible = [&f](bool v) { f.Alive->setVisible(v); };
  t.View.SetAliveColor = [&f](TColor c) { f.Alive->setBrushColor(c); };
  t.View.ProcessMessages = [&f] {
    f.ConnectStatus3->repaint();
    f.StatusLabel->repaint();
  };
  t.View.StatusFramesUpdate = [&shell] { statusFramesUpdate(shell); };
  shell.LinkStatus.SetTooltip = [&f](const std::string& why) {
    // Whole lines: a tooltip at the screen's right edge would wrap them.
    f.StatusLabel->setToolTip(why.empty() ? QString()
                                          : QStringLiteral("<p style='white-space:pre'>") +
                                                QString::fromStdString(why).toHtmlEscaped() + QStringLiteral("</p>"));
  };
  t.View.ConnectFailed = [&f, &shell](const std::string& why) {
    f.ShowConnectFailure(QString::fromStdString(why));
    applyLinkEvents(shell);  // the ports opened before the failing one were closed again
  };
  // Every 10 ms turn while connected: the texts the receive threads left for
  // the sheets, and their read errors, reach the screen. Polling keeps every
  // hand-over from a receive thread to the UI behind a mutex.
  t.View.ReceiverTurn = [&shell] {
    if (shell.Term->Active) shell.TerminalSheet->Turn();
    applyLinkEvents(shell);
    shell.LinkStatus.Update(*shell.Terminal);
    if (shell.InterfaceSheet) shell.InterfaceSheet->ReadingTurn();
    shell.ConsoleSheet->Turn();
    showReadErrors(*shell.MainForm);
    TMXled::ShowPending();
  };
  t.Console = shell.Cons;
  f.AfterManualReceive = [&shell] { shell.ConsoleSheet->ScreenUpdate(); };

  QObject::connect(f.CheckBox1, &QCheckBox::toggled, [&shell](bool on) {
    shell.Term->Active = on;
    statusFramesUpdate(shell);
    TMXPort::SetTermOn(on);
    shell.TerminalSheet->RefreshState();
  });
  QObject::connect(f.ButtonClear, &QPushButton::clicked, [&shell] { shell.TerminalSheet->ClearScreen(); });
  QObject::connect(f.CheckBox2, &QCheckBox::toggled, [&shell](bool on) {
    shell.Cons->Active = on;
    statusFramesUpdate(shell);
  });
  QObject::connect(f.ButtonClear1, &QPushButton::clicked, [&shell] {
    shell.Cons->Clear();
    shell.ConsoleSheet->ScreenUpdate();
  });
  TMXPort::SetTermOn(false);
  shell.TerminalSheet->ClearScreen();
  shell.Cons->Clear();
  shell.ConsoleSheet->ScreenUpdate();
  statusFramesUpdate(shell);
}

void wireFileCommands(TShell& shell) {
  TFileHandling& fh = *shell.FileHandling;
  TMainForm* form = shell.MainForm;
  fh.Hooks.HidePropertyEditor = [] { HidePropertyEditor(); };
  fh.Hooks.SetRunPanelVisible = [&shell](bool v) {
    TRunPanel* panel = shell.RunSheet->ScrollBox1;
    // Hiding the focused panel hands the focus on, and the scroll area
    // would scroll to wherever it lands; a project emptied or opened is
    // shown from its top left.
    if (!v && panel->hasFocus()) panel->clearFocus();
    SetVisibleInOne(panel, v);
    if (v) {
      shell.RunSheet->ScrollArea->horizontalScrollBar()->setValue(0);
      shell.RunSheet->ScrollArea->verticalScrollBar()->setValue(0);
    }
  };
  fh.Hooks.SelectEditSheet = [form] { form->MenuBar->SetTabIndex(1); };
  fh.Hooks.ClearHistory = [&shell] { shell.EditPanel->ClearHistory(); };
  fh.Hooks.DestroyElement = [](TMXElementBase* e) {
    if (auto* w = dynamic_cast<TMXElement*>(e))
      DestroyElement(w);
    else
      DestroyElement(e);
  };
  QObject::connect(form->IconButton1, &TIconButton::clicked, [&fh] { fh.DateiReset(); });
  QObject::connect(form->IconButton2, &TIconButton::clicked, [&fh] { fh.DateiOeffnen(); });
  QObject::connect(form->IconButton3, &TIconButton::clicked, [&fh] { fh.DateiSpeichernUnter(); });
  QObject::connect(form->IconButton4, &TIconButton::clicked, [&fh] { fh.DateiSpeichern(); });
  // The standard shortcuts of the four commands, anywhere in the window.
  const std::pair<QKeySequence, std::function<void()>> shortcuts[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_N), [&fh] { fh.DateiReset(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_O), [&fh] { fh.DateiOeffnen(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_S), [&fh] { fh.DateiSpeichern(); }},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [&fh] { fh.DateiSpeichernUnter(); }},
  };
  for (const auto& [keys, command] : shortcuts) {
    auto* shortcut = new QShortcut(keys, form);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, command);
  }
  // The caption follows the file name and unsaved changes; a change is
  // looked at once per turn of the event loop, however many settings it
  // touched.
  auto updateCaption = [form, &fh] { form->setWindowTitle(fh.Caption()); };
  fh.Hooks.ProjectFileNameChanged = updateCaption;
  TProjectState::OnTouched = [form, updateCaption] {
    if (captionPending) return;
    captionPending = true;
    QTimer::singleShot(0, form, [updateCaption] {
      captionPending = false;
      updateCaption();
    });
  };
  form->ConfirmClose = [&fh] { return fh.ConfirmDiscard(); };
  TMXPort::OnPortsChanged = [] { TProjectState::Touched(); };
}

void wirePorts(TShell& shell) {
  TMainForm* form = shell.MainForm;
  // A read error is reported on the receive thread; the message is shown
  // by the UI thread without blocking it.
  TComPort::OnReadError = [](std::string message) {
    std::lock_guard lock(readErrorsMutex());
    pendingReadErrors().push_back(std::move(message));
  };
  // A recorder that cannot write says so at once, in a box that leaves the
  // window usable; the status field keeps the last such text.
  // Several texts while the box is open (recorders refused at one
  // "Verbinden") join it rather than stacking boxes.
  TMXFileRec::OnProblem = [form](const QString& text) {
    static QPointer<QMessageBox> open;
    if (open && open->isVisible()) {
      open->setText(open->text() + QStringLiteral("\n\n") + text);
    } else {
      open = new QMessageBox(QMessageBox::Warning, QStringLiteral("Meridax"), text, QMessageBox::Ok, form);
      open->setAttribute(Qt::WA_DeleteOnClose);
      open->setTextFormat(Qt::PlainText);
      open->setModal(false);
      open->show();
    }
    form->StatusLabel->setToolTip(text.toHtmlEscaped());
  };
  // A recorder that would write outside the project's folder, or empty a
  // file that holds no records, asks first; "Nein" is the default.
  TMXFileRec::Ask = [form](const QString& question) { return AskJaNein(form, question); };
  // A replay that would read a capture outside the project's folder asks as
  // well; after "Nein" it does not open, so the link does not connect.
  TReplayPort::OutsideProject = [](const std::string& path) {
    return OutsideProjectFolder(QString::fromStdString(path), TFileLoad::ProjectPath).toStdString();
  };
  form->BeforeConnect = [] {
    TMXFileRec::AskBeforeConnect();
    for (TMXPort* p : TMXPort::PortList) {
      auto* replay = dynamic_cast<TReplayPort*>(p);
      const std::string outside = replay ? replay->NeedsConsent() : std::string();
      if (outside.empty()) continue;
      const QString question = QStringLiteral("Die Wiedergabe soll den Mitschnitt\n„") +
                               QDir::toNativeSeparators(QString::fromStdString(replay->Resolved())) +
                               QStringLiteral("“\nlesen. Er liegt außerhalb des Projektordners.\n\nSoll sie ihn lesen?");
      if (TMXFileRec::Ask && TMXFileRec::Ask(question)) replay->Agreed = outside;
    }
  };
  QObject::connect(form->ButtonAddSerial, &QToolButton::clicked, [] { TComPort::ElemCreate(); });
  QObject::connect(form->ButtonAddUdpRecv, &QToolButton::clicked, [] { TUDPRecv::ElemCreate(); });
  QObject::connect(form->ButtonAddUdpSend, &QToolButton::clicked, [] { TUDPSend::ElemCreate(); });
  QObject::connect(form->ButtonAddMqtt, &QToolButton::clicked, [] { TMQTTPort::ElemCreate(); });
  QObject::connect(form->ButtonAddReplay, &QToolButton::clicked, [] { TReplayPort::ElemCreate(); });
  // A broker lost or back reaches the UI through the ports' link event
  // inboxes, taken in the receive turn (applyLinkEvents).
}

}  // namespace

TShell* GlobalInit() {
  auto* shell = new TShell;
  Shell = shell;
  auto* form = new TMainForm;
  shell->MainForm = form;

  // 1. The run sheet in Panel1.
  shell->RunSheet = new TRunSheet(form->Panel1);
  fillPanel(shell->RunSheet);
  TMXElement::ElementParent = shell->RunSheet->ScrollBox1;

  // 4.-5. Sheet switcher and tab bar.
  shell->SheetSelect = new TSheetSelect;
  auto* bar = new TTabBar(form, 5);
  form->MenuBar = bar;
  bar->setGeometry(120, 0, form->width() - 255, 30);
  bar->TabCaption = {QStringLiteral("Ausführen"), QStringLiteral("Bearbeiten"), QStringLiteral("Konsole"),
                     QStringLiteral("Terminal"), QStringLiteral("Schnittstelle")};
  bar->FTabIndex = 0;
  bar->setColor(0xC0C0C0);
  bar->Init();
  bar->OnChange = [shell](TTabBar* b) { shell->SheetSelect->MenuTabChange(b); };
  bar->show();

  // 6. The property editor in its panel, hidden.
  TEEListing::PropertyForm = new TPropertyForm(form->PanelProperties);
  TEEListing::PropertyForm->setGeometry(form->PanelProperties->rect());
  TEEListing::SetPanelVisible = [form](bool v) {
    form->PanelProperties->setVisible(v);
    if (v) form->PanelProperties->raise();
  };
  TEEEDateiauswahl::StartFolder = QDir::currentPath();
  HidePropertyEditor();

  // 7.-9. Interface, terminal and console sheets.
  auto* interfaceSheet = new TInterfaceSheet(form->Panel1);
  fillPanel(interfaceSheet);
  interfaceSheet->hide();
  interfaceSheet->Init();
  shell->InterfaceSheet = interfaceSheet;
  QObject::connect(form->BitBtnEntf, &QToolButton::clicked, [interfaceSheet] { interfaceSheet->DeleteMarked(); });
  shell->Term = new TTerm;
  shell->Monitor = new TMonitorLog;
  shell->TerminalSheet = new TTerminalSheet(form->Panel1, *shell->Term, *shell->Monitor);
  fillPanel(shell->TerminalSheet);
  shell->TerminalSheet->hide();
  shell->Cons = new TCons;
  shell->ConsoleSheet = new TConsoleSheet(form->Panel1, *shell->Cons);
  fillPanel(shell->ConsoleSheet);
  shell->ConsoleSheet->hide();

  // 10.-11. Project file sets of the port kinds, and one serial port.
  TFileLoad::Init();
  InitPortSets();
  TComPort::ElemCreate();

  // 13.-14. Property-editor listings and project file sets of the instrument kinds.
  TMXAnalogDisp::EEInit();
  TMXNumericDisp::EEInit();
  TMXTimeChart::EEInit();
  TMXMultiTimeChart::EEInit();
  TMXRemoteLabel::EEInit();
  TMXStringSend::EEInit();
  TMXButton::EEInit();
  TMXled::EEInit();
  TMXFileRec::EEInit();
  TMXSlider::EEInit();
  TMXNumberEntry::EEInit();
  TMXSwitch::EEInit();
  TMXAnalogDisp::FLInit();
  TMXNumericDisp::FLInit();
  TMXTimeChart::FLInit();
  TMXMultiTimeChart::FLInit();
  TMXRemoteLabel::FLInit();
  TMXStringSend::FLInit();
  TMXButton::FLInit();
  TMXled::FLInit();
  TMXFileRec::FLInit();
  TMXSlider::FLInit();
  TMXNumberEntry::FLInit();
  TMXSwitch::FLInit();

  // 15. The edit surface over the run panel.
  auto* editPanel = new TEditPanel(shell->RunSheet->ScrollBox1);
  editPanel->EditModeInit(shell->RunSheet);
  editPanel->Ground = [panel = shell->RunSheet->ScrollBox1] { return ToQColor(panel->color()); };
  editPanel->ShowProperties = [](TMXElement* e) { TEEListing::Show(e); };
  editPanel->HideProperties = [] { HidePropertyEditor(); };
  shell->EditPanel = editPanel;
  TMXElement::OnDestroying = [](TMXElement* e) {
    if (TEEListing::LoadedMXElement == e) {
      HidePropertyEditor();
      TEEListing::LoadedMXElement = nullptr;
    }
  };
  QObject::connect(form->ButtonDelete, &QToolButton::clicked, [editPanel] { editPanel->DeleteMarked(); });
  editPanel->InstallActions(form);
  // A new instrument goes where the user sees it: inside the scroll area's
  // viewport, left of the property editor that opens for it.
  editPanel->VisibleArea = [sheet = shell->RunSheet, form] {
    QWidget* viewport = sheet->ScrollArea->viewport();
    TRunPanel* panel = sheet->ScrollBox1;
    QRect area(panel->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    const QWidget* editor = form->PanelProperties;
    const QRect editorArea(panel->mapFromGlobal(editor->mapToGlobal(QPoint(0, 0))), editor->size());
    if (editorArea.intersects(area) && editorArea.left() > area.left()) area.setRight(editorArea.left() - 1);
    return area;
  };
  auto* statusNote = new TStatusNote(shell->RunSheet);
  editPanel->ShowStatus = [statusNote](const QString& text) { statusNote->ShowNote(text); };

  // 15.-16. The channel table and link, and the project commands.
  shell->Terminal = new TTerminal;
  wireTerminalView(*shell);
  shell->FileHandling = new TFileHandling(shell->RunSheet);
  wireFileCommands(*shell);
  wirePorts(*shell);
  AddCaptureControl(*shell);
  QWidget* terminalSheet = shell->TerminalSheet;
  QWidget* consoleSheet = shell->ConsoleSheet;

  TSheetSelect* sel = shell->SheetSelect;
  sel->Notebook = form->Notebook1;
  sel->RunSheet = shell->RunSheet;
  sel->InterfaceSheet = interfaceSheet;
  sel->TerminalSheet = terminalSheet;
  sel->ConsoleSheet = consoleSheet;
  sel->HidePropertyEditor = [] { HidePropertyEditor(); };
  sel->SetEditActive = [editPanel](bool on) { editPanel->SetActive(on); };
  sel->RefreshPanel = [editPanel] { editPanel->RefreshPanel(); };
  sel->RefreshPortBoxes = [interfaceSheet] { interfaceSheet->RefreshPortBoxes(); };

  // Each add button: a new instrument at a free place, marked, in the editor.
  const std::pair<QPushButton*, std::function<TMXElement*()>> addButtons[] = {
      {form->ButtonAddGraph, [] { return TMXAnalogDisp::ElemCreate(); }},
      {form->ButtonAddTimeChart, [] { return TMXTimeChart::ElemCreate(); }},
      {form->ButtonAddMultiTimeChart, [] { return TMXMultiTimeChart::ElemCreate(); }},
      {form->ButtonAddDigital, [] { return TMXNumericDisp::ElemCreate(); }},
      {form->ButtonAddLed, [] { return TMXled::ElemCreate(); }},
      {form->ButtonAddRemoteLabel, [] { return TMXRemoteLabel::ElemCreate(); }},
      {form->ButtonAddStringSend, [] { return TMXStringSend::ElemCreate(); }},
      {form->ButtonAddButton, [] { return TMXButton::ElemCreate(); }},
      {form->ButtonAddFileRec, [] { return TMXFileRec::AddNew(); }},
      {form->ButtonAddSlider, [] { return TMXSlider::ElemCreate(); }},
      {form->ButtonAddNumberEntry, [] { return TMXNumberEntry::ElemCreate(); }},
      {form->ButtonAddSwitch, [] { return TMXSwitch::ElemCreate(); }},
  };
  for (const auto& [button, create] : addButtons)
    QObject::connect(button, &QPushButton::clicked, [editPanel, create] { editPanel->AddNew(create()); });
  shell->FormAbout = new TFormAbout(form);
  QObject::connect(form->IconButton5, &TIconButton::clicked, [shell] { shell->FormAbout->show(); });

  // 18. The sample instruments.
  auto place = [](TMXElement* e, int left, int top, int width, int height, const std::string& source) {
    e->SetMultiChange(true);
    e->SetLeft(left);
    e->SetTop(top);
    if (width > 0) e->SetWidth(width);
    if (height > 0) e->SetHeight(height);
    e->SetSource(source);
    e->SetMultiChange(false);
  };
  TMXAnalogDisp* analog = TMXAnalogDisp::ElemCreate();
  place(analog, 50, 50, 100, 40, "#5");
  analog->Graph->SetShowValue(30.0);
  analog->SetSpacing(3);
  analog->SetSubSpacing(2);
  analog->SetThickness(3.0);
  TMXNumericDisp* numeric = TMXNumericDisp::ElemCreate();
  place(numeric, 50, 0, 0, 0, "#5");
  numeric->show();
  place(TMXRemoteLabel::ElemCreate(), 200, 50, 200, 40, "#7");
  place(TMXStringSend::ElemCreate(), 270, 5, 130, 40, "#9");
  place(TMXButton::ElemCreate(), 50, 110, 100, 50, "#13");

  // 19.-20. Open the edit sheet with every picture up to date.
  bar->SetTabIndex(1);
  editPanel->RefreshPanel();
  // What start-up made is the baseline for unsaved changes.
  TProjectState::MarkSaved();
  form->setWindowTitle(shell->FileHandling->Caption());
  return shell;
}

void GlobalShutdown() {
  if (!Shell) return;
  TProjectState::OnTouched = nullptr;
  captionPending = false;
  Shell->MainForm->ConfirmClose = nullptr;
  // The instruments only the edit history keeps go before the others.
  if (Shell->EditPanel) Shell->EditPanel->ClearHistory();
  if (Shell->Terminal) Shell->Terminal->Disconnect();
  TMXPort::ClearPorts();
  TMXPort::OnPortsChanged = nullptr;
  DestroyAllElements();
  TComPort::OnReadError = nullptr;
  TMXFileRec::OnProblem = nullptr;
  TMXFileRec::Ask = nullptr;
  TMXFileRec::ForgetConsents();
  TReplayPort::OutsideProject = nullptr;
  TMXElement::OnDestroying = nullptr;
  TEEListing::SetPanelVisible = nullptr;
  TEEListing::ClearAll();
  delete Shell->FileHandling;
  delete Shell->MainForm;
  TEEListing::PropertyForm = nullptr;
  delete Shell->SheetSelect;
  delete Shell->Terminal;
  delete Shell->Term;
  delete Shell->Monitor;
  TMXPort::SetTermOn(false);
  delete Shell->Cons;
  delete Shell;
  Shell = nullptr;
  MainForm = nullptr;
  TMXElement::ElementParent = nullptr;
  // The project is closed with the program: a shell made after this one
  // (the tests make many in one process) starts without a file.
  TFileLoad::ProjectFileName.clear();
  TFileLoad::ProjectPath.clear();
}

namespace {
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// One picture per sheet of the running window, for looking at the GUI
// without a screen (make screenshot).
void takeScreenshots(TShell* shell, const QString& dir) {
  QDir().mkpath(dir);
  TMainForm* form = shell->MainForm;
  // Every kind in the pictures: start-up has no LED sample, so the pictures
  // of the start-up panel get one (lit by the "#5F12,3;" received below).
  bool hasLed = false;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) hasLed = hasLed || dynamic_cast<TMXled*>(e);
  if (!hasLed) {
    TMXled* led = TMXled::ElemCreate();
    led->SetMultiChange(true);
    led->SetLeft(200);
    led->SetTop(110);
    led->SetSource("#5>10");
    led->SetMultiChange(false);
    shell->EditPanel->RefreshPanel();
    TProjectState::MarkSaved();  // a picture's addition: closing asks nothing
  }
  // Nor has it the setting controls.
  bool hasControls = false;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) hasControls = hasControls || dynamic_cast<TMXControl*>(e);
  if (!hasControls) {
    const std::pair<TMXElement*, QRect> controls[] = {
        {TMXSlider::ElemCreate(), QRect(50, 170, 250, 60)},
        {TMXNumberEntry::ElemCreate(), QRect(310, 170, 220, 50)},
        {TMXSwitch::ElemCreate(), QRect(50, 240, 140, 50)},
    };
    for (const auto& [e, place] : controls) {
      e->SetMultiChange(true);
      e->SetLeft(place.x());
      e->SetTop(place.y());
      e->SetWidth(place.width());
      e->SetHeight(place.height());
      e->SetSource("#40");
      e->SetMultiChange(false);
    }
    shell->EditPanel->RefreshPanel();
    TProjectState::MarkSaved();
  }
  auto save = [&](const QString& name) {
    settle();
    form->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
  };
  save(QStringLiteral("1-bearbeiten"));
  // Edit mode with an instrument of each kind marked and its properties
  // open, as a click on it leaves them; the window is made tall enough for
  // the longest listing.
  const QSize normal = form->size();
  form->resize(normal.width(), std::max(normal.height(), 760));
  std::set<int32_t> kinds;
  for (TMXElementBase* e : TMXElementBase::MXElementList.Items) {
    auto* element = dynamic_cast<TMXElement*>(e);
    if (!element || !element->EditOwner || !kinds.insert(element->MXControlType).second) continue;
    shell->EditPanel->AddMarked(element->EditOwner);
    TEEListing::Show(element);
    save(QStringLiteral("1b-eigenschaften-%1").arg(QString::fromStdString(element->Description)));
    shell->EditPanel->ResetMarked();
    HidePropertyEditor();
  }
  form->resize(normal);
  form->MenuBar->SetTabIndex(0);
  if (qEnvironmentVariableIsSet("MERIDAX_SCREENSHOT_CONNECT")) {
    // The live panel, whole, connected for a few seconds with the console on.
    form->resize(form->width(), std::max(form->height(), 760));
    form->CheckBox2->setChecked(true);
    form->ButtonConnectClick();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 6000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    save(QStringLiteral("0-ausfuehren"));
    form->ButtonDisconnectClick();
    // The edit sheet after the recording: the charts' pictures keep their curves.
    form->MenuBar->SetTabIndex(1);
    save(QStringLiteral("0b-bearbeiten-nach-aufzeichnung"));
    form->MenuBar->SetTabIndex(0);
    form->resize(normal);
  } else {
    form->EditSimulateRecv->setText(QStringLiteral("#5F12,3;"));
    form->BitBtnRecvSimuClick();
    save(QStringLiteral("0-ausfuehren"));
  }
  form->MenuBar->SetTabIndex(2);
  save(QStringLiteral("2-konsole"));
  form->MenuBar->SetTabIndex(3);
  save(QStringLiteral("3-terminal"));
  form->MenuBar->SetTabIndex(4);
  save(QStringLiteral("4-schnittstelle"));
  // An MQTT port added and selected, its page whole in a taller window, and
  // then with a port number it refuses.
  form->resize(normal.width(), std::max(normal.height(), 700));
  form->ButtonAddMqtt->click();
  if (auto* box = dynamic_cast<TPortBox*>(TMXPort::PortList.back()->OwnedPortBox.get()))
    shell->InterfaceSheet->PortBoxClick(box);
  save(QStringLiteral("4b-schnittstelle-mqtt"));
  shell->InterfaceSheet->EditMqttPort->setText(QStringLiteral("70000"));
  shell->InterfaceSheet->ParamsMqttEditingDone(shell->InterfaceSheet->EditMqttPort);
  save(QStringLiteral("4c-schnittstelle-mqtt-abgelehnt"));
  form->ButtonAddReplay->click();
  if (auto* box = dynamic_cast<TPortBox*>(TMXPort::PortList.back()->OwnedPortBox.get()))
    shell->InterfaceSheet->PortBoxClick(box);
  save(QStringLiteral("4d-schnittstelle-wiedergabe"));
  form->resize(normal);
  TProjectState::MarkSaved();
  shell->FormAbout->show();
  settle();
  shell->FormAbout->grab().save(QDir(dir).filePath(QStringLiteral("5-about.png")));
  QApplication::quit();
}
}  // namespace

void TakeSheetScreenshots(TShell* shell, const QString& dir) { takeScreenshots(shell, dir); }
