// A module the installation test preloads into an installed program of ours
// (LD_PRELOAD) to see its windows without a display: the program runs on the
// offscreen platform, as it is installed, and nothing of it is replaced.
// The probe only watches, and closes windows as a user would.
//
//   OV_WINDOW_PROBE          the report file: a line for each top-level
//                            window that shows ("window<TAB>title<TAB>texts"),
//                            and "reached<TAB>title" once the awaited one is
//                            the only window up while the program waits for
//                            input (its event loop, not a pump of its start).
//   OV_WINDOW_PROBE_TITLE    how the awaited window's title starts; once it
//                            is reached, the window is drawn into
//                            OV_WINDOW_PROBE_PICTURE (when given) and closed,
//                            and the program ends as when its user closes it.
// Any other window that holds the program in a loop of its own (a question,
// a message) is reported and closed, so that the program never waits for an
// answer nobody gives; the test judges the report.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

QString Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? QString::fromUtf8(value) : QString();
}

void Report(const QString& line) {
  QFile file(Variable("OV_WINDOW_PROBE"));
  if (file.open(QIODevice::Append | QIODevice::Text)) file.write((line + u'\n').toUtf8());
}

// The texts a window shows in its labels (a message box's question).
QString LabelTexts(const QWidget* window) {
  QStringList texts;
  for (const QLabel* label : window->findChildren<QLabel*>())
    if (label->isVisible() && !label->text().isEmpty()) texts << label->text().simplified();
  return texts.join(QStringLiteral(" | "));
}

class Probe : public QObject {
 public:
  Probe() : QObject(qApp) {
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] { Look(); });
    m_timer.start();
  }

 private:
  void Look() {
    // The windows a user answers or closes: not the tool windows, tips
    // and menus that come with them (the adviser beside the main window).
    QList<QWidget*> shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      const Qt::WindowType type = window->windowType();
      if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog)) shown << window;
    }
    for (QWidget* window : shown) {
      if (m_order.contains(window)) continue;
      m_order << window;
      Report(QStringLiteral("window\t") + window->windowTitle() + u'\t' + LabelTexts(window));
    }
    // A loop of the program's own runs: its start is over, or a window of
    // it waits for an answer.
    if (QThread::currentThread()->loopLevel() < 1) return;
    if (shown.size() == 1 && IsAwaited(shown.front()) && shown.front()->isEnabled()) {
      if (m_reached) return;
      m_reached = true;
      const QString picture = Variable("OV_WINDOW_PROBE_PICTURE");
      if (!picture.isEmpty()) shown.front()->grab().save(picture);
      Report(QStringLiteral("reached\t") + shown.front()->windowTitle());
      shown.front()->close();
      return;
    }
    // The newest other window holds the program: it is answered once, as
    // its close button would answer it.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
      QWidget* window = it->data();
      if (!window || !shown.contains(window) || IsAwaited(window)) continue;
      if (!m_closed.contains(window)) {
        m_closed << window;
        Report(QStringLiteral("closed\t") + window->windowTitle());
        window->close();
      }
      break;
    }
  }

  static bool IsAwaited(const QWidget* window) {
    const QString awaited = Variable("OV_WINDOW_PROBE_TITLE");
    return !awaited.isEmpty() && window->windowTitle().startsWith(awaited);
  }

  QTimer m_timer;
  // The windows seen so far, oldest first, and those closed (a window gone
  // is no longer among them: its address may serve another).
  QList<QPointer<QWidget>> m_order;
  QList<QPointer<QWidget>> m_closed;
  bool m_reached = false;
};

void StartProbe() {
  if (Variable("OV_WINDOW_PROBE").isEmpty()) return;
  // Made once the application is whole and its loop turns; a child of the
  // application, which deletes it.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { if (qobject_cast<QApplication*>(QCoreApplication::instance())) new Probe; },
      Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
