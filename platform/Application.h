#pragma once

#include <functional>

class StatusItem;

// The application object: its event loop and the system status bar.
class Application {
  public:
    virtual ~Application() = default;
    // Runs `didFinishLaunching` once the application has started, then the event loop; returns
    // when the loop has been stopped (at once when it cannot run at all).
    virtual void run(const std::function<void()>& didFinishLaunching) = 0;
    // Stops the event loop; nothing is reported.
    virtual void terminate() = 0;
    // A new item of the given length (-1 for as wide as its title) in the system status bar,
    // owned by the application; never null.
    virtual StatusItem* statusItemWithLength(double length) = 0;
};
