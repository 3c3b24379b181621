// Marking, moving and resizing with the mouse: the rubber band, dragging
// every marked instrument, the eight handles, the grid, new instruments at
// a free place, and the context menu's order and layout commands.

#include <QRubberBand>

#include "editing/EditFixture.h"
#include "instruments/Limits.h"
#include "instruments/NumericDisp.h"
#include "shell/MainForm.h"

namespace {

class MouseEditTest : public EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    removeAll();
    a = addWith(form->ButtonAddDigital);
    b = addWith(form->ButtonAddDigital);
    c = addWith(form->ButtonAddLed);
    place(a, 100, 100);
    place(b, 400, 100);
    place(c, 250, 300);
    UserClick(panel, QPoint(2, 2));  // nothing marked
    settle();
  }
  // The handle on these edges of the one marked instrument.
  TResizeHandle* handle(int edges) const {
    for (TResizeHandle* h : panel->Handles())
      if (h->Edges == edges) return h;
    return nullptr;
  }
  void dragHandle(int edges, QPoint delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    TResizeHandle* h = handle(edges);
    ASSERT_TRUE(h && h->isVisible());
    // The handle is what lies under the pointer there.
    ASSERT_EQ(WidgetAt(form, WindowPos(h, QPoint(3, 3))), h);
    UserDragHolding(h, QPoint(3, 3), delta, mods);
    settle();
  }
  TMXElement* a = nullptr;
  TMXElement* b = nullptr;
  TMXElement* c = nullptr;
};

// A band drawn on the empty panel marks what it touches; Ctrl adds to the
// marks; a short press on the background is a click that clears them.
TEST_F(MouseEditTest, TheRubberBandMarksWhatItTouches) {
  // From left of a to the middle of b: touches both, not c below.
  UserDrag(panel, QPoint(60, 80), QPoint(400, 40));
  EXPECT_EQ(marked(), (std::vector<TMXElement*>{a, b}));
  EXPECT_FALSE(panel->RubberBand()->isVisible());
  EXPECT_FALSE(form->PanelProperties->isVisible());
  UserDrag(panel, QPoint(240, 290), QPoint(12, 12), Qt::ControlModifier);  // grazes c's corner
  EXPECT_EQ(marked(), (std::vector<TMXElement*>{a, b, c}));
  UserDrag(panel, QPoint(240, 290), QPoint(12, 12));  // without Ctrl: c alone, in the editor
  EXPECT_EQ(marked(), std::vector<TMXElement*>{c});
  EXPECT_TRUE(editorShows(c));
  UserDrag(panel, QPoint(600, 500), QPoint(3, 3));  // too short for a band: a click
  EXPECT_TRUE(marked().empty());
  EXPECT_FALSE(form->PanelProperties->isVisible());
}

// Dragging any marked instrument moves all marked ones and keeps them
// marked; a click on one of them then leaves it marked alone.
TEST_F(MouseEditTest, DraggingOneMarkedInstrumentMovesAllOfThem) {
  press(Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(marked().size(), 3u);
  drag(b, QPoint(30, 50));
  EXPECT_EQ(a->pos(), QPoint(130, 150));
  EXPECT_EQ(b->pos(), QPoint(430, 150));
  EXPECT_EQ(c->pos(), QPoint(280, 350));
  EXPECT_EQ(marked().size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(panel->MarkingRects()[i]->geometry(), marked()[i]->geometry().adjusted(-2, -2, 2, 2));
  // Never past the panel's left or top edge.
  drag(b, QPoint(-600, -600));
  EXPECT_EQ(a->pos(), QPoint(0, 0));
  EXPECT_EQ(b->pos(), QPoint(300, 0));
  click(c);
  EXPECT_EQ(marked(), std::vector<TMXElement*>{c});
  EXPECT_TRUE(editorShows(c));
}

// The grid: moves snap to it (the pressed instrument's corner), Alt holds
// it off, and switched off in the menu it neither snaps nor shows; the
// arrow keys then step by a pixel.
TEST_F(MouseEditTest, MovesSnapToTheGridUnlessAltOrSwitchedOff) {
  place(a, 103, 97);
  drag(a, QPoint(24, 12));
  EXPECT_EQ(a->pos(), QPoint(130, 110));
  UserDragHolding(a, QPoint(6, 6), QPoint(7, -6), Qt::AltModifier);
  EXPECT_EQ(a->pos(), QPoint(137, 104));
  press(Qt::Key_Right);
  EXPECT_EQ(a->x(), 140);
  press(Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(a->x(), 141);

  // The dots: on the grid's points in edit mode, nowhere else.
  auto dotAt = [this](QPoint p) {
    const QImage shot = panel->grab(QRect(p, QSize(1, 1))).toImage();
    const QImage ground = panel->grab(QRect(p + QPoint(5, 5), QSize(1, 1))).toImage();
    return shot.pixel(0, 0) != ground.pixel(0, 0);
  };
  EXPECT_TRUE(dotAt(QPoint(600, 500)));
  EXPECT_FALSE(dotAt(QPoint(603, 500)));
  choose(menuAt(panel, QPoint(700, 500)), "Raster");
  EXPECT_FALSE(panel->GridOn());
  EXPECT_FALSE(dotAt(QPoint(600, 500)));
  drag(a, QPoint(13, 7));
  EXPECT_EQ(a->pos(), QPoint(154, 111));
  press(Qt::Key_Down);
  EXPECT_EQ(a->y(), 112);
}

// The eight handles of a single marked instrument resize it: the edges
// they stand on follow the pointer to the grid, never below the smallest
// size, Shift keeps the aspect ratio, and each resize is one step.
TEST_F(MouseEditTest, HandlesResizeWithinTheLimits) {
  click(a);
  ASSERT_EQ(a->geometry(), QRect(100, 100, 200, 50));
  for (TResizeHandle* h : panel->Handles()) EXPECT_TRUE(h->isVisible());
  dragHandle(TResizeHandle::Right | TResizeHandle::Bottom, QPoint(33, 17));
  EXPECT_EQ(a->geometry(), QRect(100, 100, 230, 70));
  EXPECT_EQ(a->EditOwner->geometry(), a->geometry());
  EXPECT_EQ(panel->MarkingRects().front()->geometry(), a->geometry().adjusted(-2, -2, 2, 2));
  dragHandle(TResizeHandle::Left, QPoint(-41, 0), Qt::AltModifier);
  EXPECT_EQ(a->geometry(), QRect(59, 100, 271, 70));
  // Past the opposite edge: the smallest size, that edge in place.
  dragHandle(TResizeHandle::Top, QPoint(0, 300));
  EXPECT_EQ(a->geometry(), QRect(59, 170 - TEditPanel::MinResize, 271, TEditPanel::MinResize));
  dragHandle(TResizeHandle::Left, QPoint(400, 0));
  EXPECT_EQ(a->geometry(), QRect(330 - TEditPanel::MinResize, 170 - TEditPanel::MinResize, TEditPanel::MinResize,
                                 TEditPanel::MinResize));
  undo();
  undo();
  EXPECT_EQ(a->geometry(), QRect(59, 100, 271, 70));
  // Shift: the corner keeps 271 x 70 in proportion.
  click(a);
  dragHandle(TResizeHandle::Right | TResizeHandle::Bottom, QPoint(271, 0), Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(a->size(), QSize(542, 140));
  // Two marked: no handles.
  click(b, Qt::ControlModifier);
  for (TResizeHandle* h : panel->Handles()) EXPECT_FALSE(h->isVisible());
}

// A new instrument lands on a free spot of the visible part of the panel
// (left of the editor that opens for it), marked and in the editor.
TEST_F(MouseEditTest, NewInstrumentsFindAFreePlaceInView) {
  // A crowded panel: a row of displays along the top.
  for (int x = 10; x < 800; x += 210) place(addWith(form->ButtonAddDigital), x, 10);
  QWidget* viewport = shell->RunSheet->ScrollArea->viewport();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    TMXElement* e = addWith(i % 2 ? form->ButtonAddLed : form->ButtonAddMultiTimeChart);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(marked(), std::vector<TMXElement*>{e});
    EXPECT_TRUE(editorShows(e));
    const QRect seen(e->mapTo(form, QPoint(0, 0)), e->size());
    const QRect view(viewport->mapTo(form, QPoint(0, 0)), viewport->size());
    const QRect editor(form->PanelProperties->mapTo(form, QPoint(0, 0)), form->PanelProperties->size());
    if (i < 4) {  // while there is room
      EXPECT_TRUE(view.contains(seen));
      EXPECT_FALSE(editor.intersects(seen));
      for (TMXElement* other : instruments()) {
        if (other == e) continue;
        EXPECT_FALSE(other->geometry().intersects(e->geometry())) << other->Description;
      }
    }
    // Its picture is what takes a click there.
    EXPECT_EQ(WidgetAt(form, WindowPos(e, QPoint(5, 5))), e->EditOwner);
  }
  // The visible part follows the scrolling.
  TMXElement* far = addWith(form->ButtonAddLed);
  place(far, 2000, 1500);
  settle();
  shell->RunSheet->ScrollArea->ensureVisible(2000, 1500);
  settle();
  TMXElement* e = addWith(form->ButtonAddLed);
  EXPECT_TRUE(QRect(viewport->mapTo(form, QPoint(0, 0)), viewport->size())
                  .contains(QRect(e->mapTo(form, QPoint(0, 0)), e->size())));
}

// The menu on an instrument; with several marked, it lines them up, each
// command one step.
TEST_F(MouseEditTest, TheMenuOnInstrumentsAlignsAndSizes) {
  QMenu* menu = menuAt(a, QPoint(5, 5));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu), (QStringList{"Ausschneiden", "Kopieren", "Einfügen", "Duplizieren", "Löschen",
                                          "In den Vordergrund", "In den Hintergrund"}));
  EXPECT_EQ(marked(), std::vector<TMXElement*>{a});
  EXPECT_TRUE(editorShows(a));
  menu->close();
  settle();
  place(b, 400, 160);
  c->SetWidth(80);
  c->SetHeight(60);
  panel->ClearHistory();
  click(c);
  click(a, Qt::ControlModifier);
  click(b, Qt::ControlModifier);
  menu = menuAt(b, QPoint(5, 5));  // marked already: all three stay marked
  EXPECT_EQ(marked().size(), 3u);
  EXPECT_TRUE(menuTexts(menu).contains("Gleiche Höhe"));
  choose(menu, "Links ausrichten");
  EXPECT_EQ(std::vector<int>({a->x(), b->x(), c->x()}), std::vector<int>({100, 100, 100}));
  choose(menuAt(b, QPoint(5, 5)), "Rechts ausrichten");
  EXPECT_EQ(std::vector<int>({a->x(), b->x(), c->x()}), std::vector<int>({100, 100, 220}));
  choose(menuAt(b, QPoint(5, 5)), "Unten ausrichten");
  EXPECT_EQ(std::vector<int>({a->y(), b->y(), c->y()}), std::vector<int>({310, 310, 300}));
  choose(menuAt(b, QPoint(5, 5)), "Oben ausrichten");
  EXPECT_EQ(std::vector<int>({a->y(), b->y(), c->y()}), std::vector<int>({300, 300, 300}));
  choose(menuAt(b, QPoint(5, 5)), "Gleiche Breite");  // as the one marked first
  choose(menuAt(b, QPoint(5, 5)), "Gleiche Höhe");
  EXPECT_EQ(a->geometry(), QRect(100, 300, 80, 60));
  EXPECT_EQ(b->geometry(), QRect(100, 300, 80, 60));
  EXPECT_EQ(panel->History()->count(), 6);
  choose(menuAt(b, QPoint(5, 5)), "Löschen");
  EXPECT_TRUE(instruments().empty());
}

}  // namespace
