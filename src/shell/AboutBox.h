#pragma once
// The information window opened by the main window's about button.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAbout(QWidget* parent = nullptr);
  QPlainTextEdit* Memo;
  QPushButton* ButtonClose;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};
