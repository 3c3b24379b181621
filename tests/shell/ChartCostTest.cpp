// What a panel of idle charts costs in the real application: a hostile
// project of a thousand charts (46 bytes each) opens into bounded memory,
// with one sampling thread for all of them, and only the charts painted
// make their plot. Opening, painting and recording on such a panel goes on
// as before, and the thread ends with the last chart.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLineSeries>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <unistd.h>

#include "instruments/MultiTimeChart.h"
#include "instruments/TimeChart.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "shell/RunSheet.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

long residentKiB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The threads of this process, and those of them named `name`.
int threads(const char* name = nullptr) {
  int n = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (!name) {
      ++n;
      continue;
    }
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) ++n;
  }
  return n;
}

class ChartCostTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    shell->FileHandling->Hooks.ShowMessage = [this](const QString& text) { messages.push_back(text); };
    shell->FileHandling->Hooks.AskSaveChanges = [] { return TFileHandlingHooks::TAnswer::Discard; };
    shell->FileHandling->DateiReset();
  }
  // A grid of charts, every fourth a four-curve one, as small as a project
  // file can make them: the block head and a place.
  QString write(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += i % 4 == 3 ? "MXMULTITIMECHART\r\n" : "MXTIMECHART\r\n";
      text += "position x=" + std::to_string((i % 10) * 310) + " y=" + std::to_string((i / 10) * 210) + "\r\n";
    }
    const QString name = dir.filePath(QStringLiteral("charts.mrdx"));
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
    return name;
  }
  static std::vector<TMXTimeChart*> charts() {
    std::vector<TMXTimeChart*> all;
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (auto* c = dynamic_cast<TMXTimeChart*>(e)) all.push_back(c);
    return all;
  }
  static int plotsMade() {
    int n = 0;
    for (TMXTimeChart* c : charts()) n += c->PlotMade() ? 1 : 0;
    return n;
  }
  void paint() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    form->repaint();
  }

  QTemporaryDir dir;
  std::vector<QString> messages;
};

TEST_F(ChartCostTest, AThousandChartsOpenIntoBoundedMemoryWithOneSamplingThread) {
  constexpr int kCharts = 1000;
  const QString file = write(kCharts);
  paint();
  EXPECT_EQ(threads("mx-charts"), 0) << "no chart, no sampling thread";
  const int threadsBefore = threads();
  const long before = residentKiB();

  ASSERT_TRUE(shell->FileHandling->OpenFile(file.toStdString()));
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(charts().size(), size_t(kCharts));
  paint();
  UserClick(form->MenuBar->TabElement[0]);  // run mode: the charts themselves are painted
  paint();
  const double perChart = double(residentKiB() - before) / kCharts;
  EXPECT_EQ(threads("mx-charts"), 1);
  EXPECT_LE(threads(), threadsBefore + 1) << "one sampling thread for all charts";
  // Only what was painted made its plot: the window shows a few dozen.
  const int made = plotsMade();
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 100);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)perChart;  // the sanitizers' own bookkeeping swamps the figure
#else
  // Lenient: an idle chart costs about 15 KiB; each cost 500 before its
  // plot was made lazily.
  EXPECT_LE(perChart, 96.0) << "KiB per idle chart";
#endif

  // A chart scrolled into view makes its plot when painted.
  TMXTimeChart* last = charts().back();
  ASSERT_FALSE(last->PlotMade());
  shell->RunSheet->ScrollArea->ensureWidgetVisible(last);
  paint();
  EXPECT_TRUE(last->PlotMade());
  EXPECT_EQ(last->AxisX->max(), 20);

  // Connected, every chart records on the one thread.
  auto* port = TUDPSend::ElemCreate();
  port->SetIP("127.0.0.1");
  port->SetPort("9");
  form->EditSimulateRecv->setText(QStringLiteral("#5F2;"));
  form->BitBtnRecvSimuClick();
  for (TMXTimeChart* c : charts()) c->SetPeriode(0.05);
  shell->Terminal->Connect();
  ASSERT_TRUE(shell->Terminal->Connected);
  auto idle = [] {
    size_t n = 0;
    for (TMXTimeChart* c : charts()) n += c->Store.Count() == 0 ? 1 : 0;
    return n;
  };
  QElapsedTimer clock;
  clock.start();
  while (idle() > 0 && clock.elapsed() < 5000) QTest::qWait(50);
  EXPECT_EQ(threads("mx-charts"), 1);
  shell->Terminal->Disconnect();
  EXPECT_EQ(idle(), 0u) << "charts that took no sample";
  EXPECT_EQ(last->Store.Value(0, 0), 2);

  // The panel emptied: the thread has ended with the last chart.
  shell->FileHandling->DateiReset();
  EXPECT_EQ(threads("mx-charts"), 0);
}

}  // namespace
