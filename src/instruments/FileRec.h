#pragma once
// The file recorder: writes every numeric result of its formula to a text
// file, one value per line, optionally numbered, time-stamped and in a
// spreadsheet form. It records while the link is up; the first connection
// after it is made, loaded or reset overwrites the file, later ones append
// and go on counting. On the panel it is a small grey box with its name
// and input and the file name, seen in edit mode only.
//
// The work is done by TRecorder: this class is its place on the panel, its
// settings and its messages.

#include <functional>
#include <optional>
#include <vector>

#include "instruments/FramedElement.h"
#include "instruments/RecordTarget.h"
#include "instruments/Recorder.h"
#include "instruments/TextLabel.h"

class TFLSet;

class TMXFileRec : public TMXFramedElement {
  Q_OBJECT
 public:
  static inline const std::string DefaultFileName = "record.dat";

  explicit TMXFileRec(QWidget* owner);
  ~TMXFileRec() override;

  static TMXFileRec* ElemCreate();
  static void FLInit();
  static void EEInit();
  static TFLSet* FLSetFileRec;
  // Where the recorders tell the user what went wrong (shown without
  // blocking the link); the text names the recorder and the file.
  static std::function<void(const QString&)> OnProblem;

  void ResultUpdate(double value) override;
  void ScreenUpdate() override;
  void StreamStart() override;
  void StreamStop() override;
  void ValueReset() override { Recorder.Reset(); }
  void DenomUpdate() override;
  void SourceUpdate() override { DenomUpdate(); }
  void PanelResize() override;

  void GetShowSource(bool& v) const { v = ShowSource; }
  void SetShowSource(bool v);
  void GetShowName(bool& v) const { v = ShowName; }
  void SetShowName(bool v);
  void GetFileName(std::string& v) const { v = FileName; }
  void SetFileName(const std::string& v);
  void GetCSVFile(bool& v) const { v = Recorder.CSVFile.load(); }
  void SetCSVFile(bool v) { Recorder.CSVFile.store(v); }
  void GetHasOrdinal(bool& v) const { v = Recorder.HasOrdinal.load(); }
  void SetHasOrdinal(bool v) { Recorder.HasOrdinal.store(v); }
  void GetHasTimestamp(bool& v) const { v = Recorder.HasTimestamp.load(); }
  void SetHasTimestamp(bool v) { Recorder.HasTimestamp.store(v); }

  // The file a connection writes: a bare name lies in the project's folder.
  std::string FullFileName() const;
  // That file judged: may it be written as it is, only after a yes, or not at all.
  TRecordTarget Target() const;
  // The other recorders of the panel that write to the file `name` would
  // name (empty when none).
  std::vector<TMXFileRec*> SharingFile(const std::string& name) const;

  // "+ Dateischreiber": a new recorder with a file no other recorder uses
  // ("record.dat", "record-2.dat", ...).
  static TMXFileRec* AddNew();
  static std::string UnusedFileName();

  // Before "Verbinden": every recorder that would write outside the project
  // folder, or empty a file that holds no records, asks the user (Ask,
  // German question, true for yes). A yes holds for this file and project
  // while the program runs; a no leaves the recorder off for this
  // connection. Without a yes such a recorder never writes.
  static std::function<bool(const QString& question)> Ask;
  static void AskBeforeConnect();
  // Forgets every yes (tests).
  static void ForgetConsents();

  TTextLabel* Label1;  // name and input
  TTextLabel* Label2;  // file name
  std::string FileName;
  bool ShowSource = true;
  bool ShowName = true;
  TRecorder Recorder;

 private:
  void tellProblem();
  void tell(const QString& text);
  QString who() const;
  void alignFileName();
  // Why this recorder stays off for the connection (nothing when it may
  // record; an empty text when another recorder of its group tells it).
  std::optional<QString> refusal(const TRecordTarget& t);
};
