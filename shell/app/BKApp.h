#pragma once
// The application object: single instance, settings, the main frame.
#include <QApplication>
#include <memory>

class CMainFrame;
class CSingleInstance;
class CSoundDevices;

class CBKApp : public QApplication {
    Q_OBJECT
public:
    CBKApp(int& argc, char** argv);
    ~CBKApp() override;
    // The whole run: returns the exit code. A later start hands its command
    // line to the running one and returns 0 at once.
    int Run();
    CMainFrame* Frame() const { return m_frame.get(); }

private:
    std::unique_ptr<CSingleInstance> m_instance;
    std::unique_ptr<CSoundDevices> m_sound;
    std::unique_ptr<CMainFrame> m_frame;
};
