// examples/lines.mrdx, the panel of `make demo-lines`: it loads as a plain
// line board on UDP receive, saves back as it is, and shows what the device
// simulator prints with --format named.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "instruments/MultiTimeChart.h"
#include "instruments/NumericDisp.h"
#include "instruments/RemoteLabel.h"
#include "instruments/TimeChart.h"
#include "link/Port.h"
#include "link/UDPPorts.h"
#include "project/FileHandling.h"
#include "shell/MainForm.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/SimProcess.h"
#include "support/UserInput.h"

namespace {

// The whole application on a German locale, as the example was written.
class LinesDemoTest : public ShellFixture {
 protected:
  // A copy in a folder of its own, as a user has it.
  bool openExample() {
    copy = dir.filePath("lines.mrdx");
    return QFile::copy(MERIDAX_EXAMPLES "/lines.mrdx", copy) && shell->FileHandling->OpenFile(copy.toStdString());
  }
  template <class K>
  K* named(const std::string& name) {
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* k = dynamic_cast<K*>(e); k && k->MXCDenom == name) return k;
    return nullptr;
  }
  bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  QTemporaryDir dir;
  QString copy;
};

TEST_F(LinesDemoTest, LoadsAsAPlainLineBoardAndSavesBackAsItIs) {
  ASSERT_TRUE(openExample());
  ASSERT_EQ(TMXPort::PortList.size(), 1u);
  auto* port = dynamic_cast<TUDPRecv*>(TMXPort::PortList[0]);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Reading.Format(), TReadFormat::Lines);
  EXPECT_EQ(port->Reading.Decimal(), TDecimalMark::Auto);
  EXPECT_EQ(port->Reading.FirstChannel(), 1);
  EXPECT_EQ(port->Reading.NamesText(), "sinus1=1,sinus2=2,sinus3=3,sinus4=4,zaehler=5,status=7");

  struct Shown {
    const char* name;
    const char* source;
  };
  for (const Shown& s : {Shown{"sinus1", "#1"}, {"sinus2", "#2"}, {"sinus3", "#3"}, {"sinus4", "#4"}, {"zaehler", "#5"}}) {
    auto* d = named<TMXNumericDisp>(s.name);
    ASSERT_NE(d, nullptr) << s.name;
    EXPECT_EQ(d->MXCSource, s.source);
  }
  ASSERT_NE(named<TMXRemoteLabel>("status"), nullptr);
  EXPECT_EQ(named<TMXRemoteLabel>("status")->MXCSource, "#7");
  EXPECT_NE(named<TMXTimeChart>("sinus1"), nullptr);
  EXPECT_NE(named<TMXMultiTimeChart>("sinus1-4"), nullptr);

  // Saved again, the file is the same: every key written as Meridax writes it.
  const QString again = dir.filePath("again.mrdx");
  ASSERT_TRUE(shell->FileHandling->SaveFileAs(again.toStdString()));
  QFile a(copy), b(again);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_EQ(b.readAll().toStdString(), a.readAll().toStdString());
}

// The simulator's named lines reach the panel: the counter and the waves on
// their displays, the status word on the label; the names stay where the
// file pinned them.
TEST_F(LinesDemoTest, ShowsTheSimulatorsNamedLines) {
  ASSERT_TRUE(openExample());
  auto* port = dynamic_cast<TUDPRecv*>(TMXPort::PortList[0]);
  ASSERT_NE(port, nullptr);
  const quint16 appIn = FreeUdpPort();  // free, so tests may run side by side
  port->SetPort(std::to_string(appIn));
  Simulator sim({"--udp", QString("127.0.0.1:%1").arg(appIn), "--rate", "50", "--format", "named"});
  ASSERT_TRUE(sim.waitForLine("READY").has_value()) << sim.seen().toStdString();
  UserClick(form->MenuBar->TabElement[0]);
  UserClick(form->ButtonConnect);
  ASSERT_EQ(form->StatusLabel->text(), "Verbunden");

  auto* counter = named<TMXNumericDisp>("zaehler");
  auto* sine = named<TMXNumericDisp>("sinus1");
  auto* status = named<TMXRemoteLabel>("status");
  ASSERT_TRUE(counter && sine && status);
  EXPECT_TRUE(waitFor([&] { return counter->LblNumber->text().toInt() > 5; })) << counter->LblNumber->text().toStdString();
  const int first = counter->LblNumber->text().toInt();
  EXPECT_TRUE(waitFor([&] { return counter->LblNumber->text().toInt() > first + 2; }));
  EXPECT_TRUE(waitFor([&] { return !sine->LblNumber->text().startsWith("0,00") && !sine->LblNumber->text().startsWith("0.00"); }))
      << sine->LblNumber->text().toStdString();
  EXPECT_TRUE(waitFor([&] {
    const QString s = status->TextLabel->text();
    return s == "bereit" || s == "misst" || s == "sendet" || s == "wartet";
  })) << status->TextLabel->text().toStdString();
  EXPECT_EQ(port->Reading.NamesText(), "sinus1=1,sinus2=2,sinus3=3,sinus4=4,zaehler=5,status=7");
  UserClick(form->ButtonDisconnect);
}

}  // namespace
