// The four-curve chart in the whole program: its curve elements are
// compiled with every formula, all four curves record while connected, a
// curve switched off keeps recording, and deleting a recording chart takes
// its curve elements out of every list first.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QLineSeries>
#include <QTest>

#include "instruments/MultiTimeChart.h"
#include "link/Terminal.h"
#include "link/UDPPorts.h"
#include "shell/TabBar.h"
#include "support/ShellFixture.h"
#include "support/UserInput.h"

namespace {

class ChartsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // A send port to loopback, so "Verbinden" brings the link up.
    auto* port = TUDPSend::ElemCreate();
    port->SetIP("127.0.0.1");
    port->SetPort("9");
    UserClick(form->ButtonAddMultiTimeChart);
    for (TMXElementBase* e : TMXElementBase::MXElementList.Items)
      if (!e->IsAttached) chart = dynamic_cast<TMXMultiTimeChart*>(e);
    ASSERT_NE(chart, nullptr);
    chart->SetLeft(420);
    chart->SetTop(150);
  }
  bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QTest::qWait(20);
    return done();
  }

  TMXMultiTimeChart* chart = nullptr;
};

TEST_F(ChartsTest, FourCurvesRecordTheirFormulas) {
  EXPECT_EQ(chart->MXControlType, 4);
  EXPECT_EQ(chart->MXCSource, "#5");
  std::string k4;
  chart->GetSourceK4(k4);
  EXPECT_EQ(k4, "#5+6");
  chart->SetPeriode(0.05);
  UserClick(form->MenuBar->TabElement[0]);  // run mode compiles every formula, the curve elements' too
  for (TMXElement* k : chart->Kanal) EXPECT_TRUE(k->CompileOK) << k->MXCSource;
  form->EditSimulateRecv->setText(QStringLiteral("#5F1;"));
  form->BitBtnRecvSimuClick();
  shell->Terminal->Connect();
  ASSERT_TRUE(shell->Terminal->Connected);
  ASSERT_TRUE(waitFor([&] { return chart->Series(3)->count() >= 4; }));
  const size_t last = chart->Store.Count() - 1;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(chart->Store.Value(last, c), 1 + 2 * c) << "flat at 1, 3, 5 and 7";

  // Curve 2 off: not drawn, still recorded; on again: its whole history.
  chart->SetKanal2Active(false);
  EXPECT_EQ(chart->Series(1)->count(), 0);
  QTest::qWait(300);
  chart->SetKanal2Active(true);
  EXPECT_EQ(chart->Series(1)->count(), chart->Series(0)->count());

  // Deleting the chart while it records: its curve elements leave every list.
  TMXElement* kanal[3] = {chart->Kanal[0], chart->Kanal[1], chart->Kanal[2]};
  DestroyElement(chart);
  chart = nullptr;
  for (TMXElement* k : kanal) EXPECT_FALSE(TMXElementBase::MXElementList.Contains(k));
  form->BitBtnRecvSimuClick();  // the decoder finds no trace of them (ASan)
  shell->Terminal->Disconnect();
}

TEST_F(ChartsTest, CurveFormulasAreCutAndRebuildTheTitle) {
  chart->SetSourceK4(std::string(300, '1'));
  std::string k4;
  chart->GetSourceK4(k4);
  EXPECT_EQ(k4.size(), 255u);
  chart->SetDenom("Druck");
  chart->SetUnit("bar");
  chart->SetShowName(true);
  chart->SetShowUnit(true);
  chart->SetShowSource(true);  // no effect: this title has no formula
  EXPECT_EQ(chart->Label1->text(), "Druck in bar");
}

}  // namespace
