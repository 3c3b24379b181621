/*
 * Steps a bar right by a third of its width, six times: a = 90 takes it from x = 30 to 90.
 */
#include "instruments/Anim.h"

#include "instruments/Shape.h"

TAnim::TAnim(QWidget* owner, int a, int b) : QObject(owner), AnimBlock(new TShape(owner)) {
  AnimBlock->setGeometry(a / 3, 0, a / 3, b);
  AnimBlock->setBrushColor(0x008000);
  AnimBlock->setPenVisible(false);
  AnimBlock->show();
  AnimBlock->raise();
  Delta = AnimBlock->width() / 3;
  AnimTimer.setInterval(25);
  connect(&AnimTimer, &QTimer::timeout, this, &TAnim::AnimTimerCall);
  AnimTimer.start();
}

// Qt deletes children in list order, so an owner going first deletes this object before the bar,
// which is then freed once.
TAnim::~TAnim() { delete AnimBlock; }

void TAnim::AnimTimerCall() {
  AnimBlock->move(AnimBlock->x() + Delta, AnimBlock->y());
  if (++AnimCycle >= 6) {
    AnimTimer.stop();
    deleteLater();
  }
}
