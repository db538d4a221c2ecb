// The Qt window on the offscreen platform: its controls, the events it raises, its dialogs
// and a real import through it.
#pragma once

#include <QObject>
#include <memory>

namespace orvex::test {

// Only declared here, so this header needs nothing that the fixture is built from.
struct WindowFixture;

class QtWindowTest : public QObject {
    Q_OBJECT

  public:
    QtWindowTest();
    // Must be defined where WindowFixture is a complete type, because destroying f_ deletes the
    // fixture.
    ~QtWindowTest() override;

  private slots:
    // Qt Test calls init() before each test slot and cleanup() after it, and runs the other
    // private slots as tests in the order they are declared. A new test therefore needs only a
    // slot here and its definition.
    void init();
    void cleanup();

    void controlsStartAsTheFormSays();
    void visitorListHasTheColumnsAndBehaviour();
    void thresholdBoxPressClearsItAndEnablesTheFourthBox();
    void typedTextReachesTheStateAsGbk();
    void boxesDriveTheirFlags();
    void programChangesReachTheWidgets();
    void multiLineBoxKeepsCrLfInTheState();
    void checkBoxClickRaisesClickThenCheckEvent();
    void rightClickAndSpaceRaiseOnlyTheCheckEvent();
    void doubleClickOnCheckBoxTogglesTwice();
    void rowsCheckedByTheProgramRaiseNothing();
    void clickOnEmptySpaceClearsTheSelection();
    void messageBoxesHaveTheirButtonsAndCodes();
    void fileDialogKeepsTheChoiceAcrossCancels();
    void importsTheSampleLogThroughTheWindow();
    void closingDuringAnImportStopsTheWorker();
    void onlineLookupOfAClickLetsTheWindowWork();
    void closingDuringAnOnlineLookupEndsTheProgram();

  private:
    std::unique_ptr<WindowFixture> f_;
};

}  // namespace orvex::test
