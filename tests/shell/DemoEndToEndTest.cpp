// The real application (in this process, offscreen) against the device
// simulator as a separate process: the demo project over loopback UDP, and
// the same device over a pseudo-terminal as a serial port.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <set>

#include "instruments/AnalogDisp.h"
#include "instruments/FileRec.h"
#include "instruments/Led.h"
#include "instruments/NumberEntry.h"
#include "instruments/NumericDisp.h"
#include "instruments/Slider.h"
#include "instruments/ToggleSwitch.h"
#include "instruments/PushButton.h"
#include "instruments/RemoteLabel.h"
#include "instruments/StringSend.h"
#include "instruments/MultiTimeChart.h"
#include "instruments/TimeChart.h"
#include <QLineSeries>
#include "link/ComPort.h"
#include "link/Port.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/StartUp.h"
#include "shell/TabBar.h"
#include "support/EngineFixture.h"
#include "support/UserInput.h"
#include "support/GuiApp.h"
#include "support/SimProcess.h"

namespace {

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    PrepareApplication();
    shell = GlobalInit();
    form = shell->MainForm;
    form->show();
  }
  void TearDown() override { GlobalShutdown(); }

  std::vector<TMXNumericDisp*> displays() {
    std::vector<TMXNumericDisp*> out;
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* d = dynamic_cast<TMXNumericDisp*>(e)) out.push_back(d);
    return out;
  }
  template <class K>
  K* named(const std::string& name) {
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* k = dynamic_cast<K*>(e); k && k->MXCDenom == name) return k;
    return nullptr;
  }
  TMXNumericDisp* display(const std::string& name) {
    for (TMXNumericDisp* d : displays())
      if (d->MXCDenom == name) return d;
    return nullptr;
  }
  // Runs the event loop until `done` holds or 10 s pass.
  bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  void connectInRunMode() {
    UserClick(form->MenuBar->TabElement[0]);
    UserClick(form->ButtonConnect);
    ASSERT_EQ(form->StatusLabel->text(), "Verbunden");
  }
  std::string channelText(int ch) { return ChannelText(*Terminal, ch); }
  // The displays fed by the simulator show its numbers: the counter grows.
  void expectLiveValues() {
    TMXNumericDisp* counter = display("Zähler");
    ASSERT_NE(counter, nullptr);
    const QString first = counter->LblNumber->text();
    EXPECT_TRUE(waitFor([&] { return counter->LblNumber->text().toInt() > first.toInt() + 2; }))
        << counter->LblNumber->text().toStdString();
    TMXNumericDisp* sine = display("Sinus 1");
    ASSERT_NE(sine, nullptr);
    EXPECT_TRUE(sine->LblNumber->text().endsWith("V"));
    EXPECT_TRUE(waitFor([&] { return sine->LblNumber->text() != "0,00V" && sine->LblNumber->text() != "0.00V"; }));
  }
  // The manual send field's instruction reaches the simulator, whose answer
  // comes back as the text of the next channel.
  void expectRoundTrip(Simulator& sim) {
    form->EditSimulateSend->setText("#25SHallo Gerät;");
    QTest::keyClick(form->EditSimulateSend, Qt::Key_Return);
    const auto received = sim.waitForLine("RECV");
    ASSERT_TRUE(received.has_value()) << sim.seen().toStdString();
    EXPECT_EQ(*received, "#25SHallo Gerät;");
    EXPECT_TRUE(waitFor([&] { return channelText(26) == "Hallo Gerät"; })) << channelText(26);
  }

  // The other kinds on the demo panel: the needles follow the waves, the
  // LED follows the sign of wave 1, the status text shows; the push button
  // and the string sender are answered by the simulator.
  void expectEveryKindLive(Simulator& sim) {
    auto* gauge = named<TMXAnalogDisp>("Sinus 1");
    auto* led = named<TMXled>("S1>0");
    auto* status = named<TMXRemoteLabel>("Status");
    auto* button = named<TMXButton>("Taster");
    auto* answer = named<TMXRemoteLabel>("Antwort Taster");
    auto* sender = named<TMXStringSend>("Text");
    auto* echo = named<TMXRemoteLabel>("Echo");
    ASSERT_TRUE(gauge && led && status && button && answer && sender && echo);
    std::set<int> needles;
    EXPECT_TRUE(waitFor([&] {
      needles.insert(gauge->Graph->NeedleX());
      return needles.size() >= 3;
    })) << "the needle moves";
    bool sawLit = false, sawDark = false;
    EXPECT_TRUE(waitFor([&] {
      (led->Lit() ? sawLit : sawDark) = true;
      return sawLit && sawDark;
    })) << "the LED follows wave 1 (period 5 s)";
    EXPECT_TRUE(waitFor([&] { return status->TextLabel->text().contains(" s)"); }))
        << status->TextLabel->text().toStdString();

    auto* chart = named<TMXTimeChart>("Sinus 1");
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(waitFor([&] { return chart->Series()->count() > 10; })) << "the time chart records wave 1";
    EXPECT_GE(chart->Store.Count(), 10u);
    auto* waves = named<TMXMultiTimeChart>("Wellen 1-4");
    ASSERT_NE(waves, nullptr);
    EXPECT_TRUE(waitFor([&] { return waves->Series(3)->count() > 5; })) << "the four-curve chart records all four";

    ScrollIntoView(button);
    QWidget* pressed = UserPress(button->Button1, button->Button1->rect().center());
    EXPECT_EQ(sim.waitForLine("RECV"), "#20F1;");
    EXPECT_TRUE(waitFor([&] { return answer->TextLabel->text() == "Gedrückt"; }));
    QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, button->Button1->rect().center());
    EXPECT_EQ(sim.waitForLine("RECV"), "#20F0;");
    EXPECT_TRUE(waitFor([&] { return answer->TextLabel->text() == "Losgelassen"; }));

    ScrollIntoView(sender);
    UserClick(sender->Edit1);
    QTest::keyClicks(sender->Edit1, "Hallo 42");
    UserClick(sender->Button1);
    EXPECT_EQ(sim.waitForLine("RECV"), "#30SHallo 42;");
    EXPECT_TRUE(waitFor([&] { return echo->TextLabel->text() == "Hallo 42"; })) << echo->TextLabel->text().toStdString();
    expectControlsLive(sim);
  }

  // The setting controls against the simulated board: the slider's
  // set-point is taken and the actual value runs after it, the switch
  // shows the board's state once it reports it, a typed value comes back.
  void expectControlsLive(Simulator& sim) {
    auto* slider = named<TMXSlider>("Sollwert");
    auto* pump = named<TMXSwitch>("Pumpe");
    auto* entry = named<TMXNumberEntry>("Vorgabe");
    TMXNumericDisp* actual = display("Istwert");
    TMXNumericDisp* reported = display("Gemeldet");
    ASSERT_TRUE(slider && pump && entry && actual && reported);
    auto plain = [](const QString& shown) { return QString(shown).replace(',', '.').toStdString(); };

    ScrollIntoView(slider);
    UserClick(slider->Bar, slider->Bar->HandleRect().center());
    EXPECT_EQ(sim.waitForLine("RECV"), "#40F0;");
    QTest::keyClick(slider->Bar, Qt::Key_End);
    EXPECT_EQ(sim.waitForLine("RECV"), "#40F100;");
    EXPECT_TRUE(waitFor([&] { return plain(actual->LblNumber->text()) == "100.0"; }))
        << plain(actual->LblNumber->text());
    EXPECT_EQ(slider->Value(), 100) << "the board reports the set-point it took";

    ScrollIntoView(pump);
    EXPECT_EQ(pump->Shown(), TSwitchFace::Look::Off);
    UserClick(pump->Face);
    EXPECT_EQ(sim.waitForLine("RECV"), "#43F1;");
    EXPECT_TRUE(waitFor([&] { return pump->Shown() == TSwitchFace::Look::On; }));
    EXPECT_EQ(pump->Face->caption(), "Läuft");

    ScrollIntoView(entry);
    UserClick(entry->Edit1);
    entry->Edit1->selectAll();
    QTest::keyClicks(entry->Edit1, "-2,5");
    QTest::keyClick(entry->Edit1, Qt::Key_Return);
    EXPECT_EQ(sim.waitForLine("RECV"), "#45F-2.5;");
    EXPECT_TRUE(waitFor([&] { return plain(reported->LblNumber->text()) == "-2.500V"; }))
        << plain(reported->LblNumber->text());
  }

  // The demo as a user has it: a copy in a folder of its own, where its
  // recorder writes.
  bool openDemo() {
    const QString copy = demoDir.filePath("demo.mrdx");
    return QFile::copy(MERIDAX_EXAMPLES "/demo.mrdx", copy) && shell->FileHandling->OpenFile(copy.toStdString());
  }
  // The recorder's file: each run starts with its header, and the counter's
  // values follow one up from line to line, numbered without a gap.
  void expectCounterRecorded(int runs) {
    QFile f(demoDir.filePath("zaehler.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "sep=;");
    int headers = 0, number = 0;
    double lastValue = -1;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
      if (lines[i].startsWith("--- ")) {
        ++headers;
        lastValue = -1;
        continue;
      }
      const QList<QByteArray> cells = lines[i].split(';');
      ASSERT_EQ(cells.size(), 4) << lines[i].toStdString();
      EXPECT_EQ(cells[0].toInt(), ++number) << lines[i].toStdString();
      const double v = cells[2].toDouble();
      if (lastValue >= 0) {
        EXPECT_EQ(v, lastValue + 1) << lines[i].toStdString();
      }
      lastValue = v;
    }
    EXPECT_EQ(headers, runs);
    EXPECT_GT(number, 2 * runs);
    EXPECT_TRUE(lines.last().isEmpty()) << "the file ends with a whole line";
  }

  TShell* shell = nullptr;
  TMainForm* form = nullptr;
  QTemporaryDir demoDir;
};

TEST_F(EndToEndTest, DemoProjectOverLoopbackUdp) {
  ASSERT_TRUE(openDemo());
  ASSERT_EQ(TMXPort::PortList.size(), 2u);
  EXPECT_EQ(displays().size(), 11u);
  // The demo's fixed ports, moved to free ones so tests may run side by side.
  const quint16 appIn = FreeUdpPort(), simIn = FreeUdpPort();
  for (TMXPort* p : TMXPort::PortList) {
    if (auto* r = dynamic_cast<TUDPRecv*>(p)) r->SetPort(std::to_string(appIn));
    if (auto* s = dynamic_cast<TUDPSend*>(p)) s->SetPort(std::to_string(simIn));
  }
  Simulator sim({"--udp", QString("127.0.0.1:%1").arg(appIn), "--listen", QString::number(simIn), "--rate", "50"});
  ASSERT_TRUE(sim.waitForLine("READY").has_value()) << sim.seen().toStdString();
  connectInRunMode();
  expectLiveValues();
  expectRoundTrip(sim);
  expectEveryKindLive(sim);
  UserClick(form->ButtonDisconnect);
  EXPECT_EQ(form->StatusLabel->text(), "Getrennt");
  expectCounterRecorded(1);
  // A second connection appends to the record.
  connectInRunMode();
  expectLiveValues();
  UserClick(form->ButtonDisconnect);
  expectCounterRecorded(2);
}

TEST_F(EndToEndTest, SameDeviceOverAPseudoTerminal) {
  ASSERT_TRUE(openDemo());
  Simulator sim({"--pty", "--rate", "50"});
  const auto path = sim.waitForLine("PTY");
  ASSERT_TRUE(path.has_value()) << sim.seen().toStdString();
  ASSERT_TRUE(sim.waitForLine("READY").has_value());
  TMXPort::ClearPorts();
  TComPort* port = TComPort::ElemCreate();
  port->SetPort(path->toStdString());
  connectInRunMode();
  expectLiveValues();
  expectRoundTrip(sim);
  UserClick(form->ButtonDisconnect);
}

}  // namespace
