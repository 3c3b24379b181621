#pragma once
// The press animation: a green bar that steps along the top edge of its
// owner and vanishes after 150 ms. It deletes itself (and its bar) when done
// and goes with its owner if that is deleted first.

#include <QObject>
#include <QTimer>

class TShape;

class TAnim : public QObject {
  Q_OBJECT
 public:
  // a: the width the bar travels over (the bar is a third of it); b: its height.
  TAnim(QWidget* owner, int a, int b);
  ~TAnim() override;

  TShape* AnimBlock;
  QTimer AnimTimer;
  int AnimCycle = 0;
  int Delta = 0;

 private:
  void AnimTimerCall();
};
