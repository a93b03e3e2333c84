#pragma once

// Forward declarations of the base layer's public types.
namespace base {

class ChangeNotifier;
class Clock;
class ClockOverride;
class FakeClock;
class Listenable;
class ListenerHandle;
class LogCapture;
class Loop;
class RealClock;
class Timer;
class Value;
class Regex;
class Worker;
class DynamicLibrary;
class Preferences;
struct Error;
template <typename T>
class Task;
template <typename T>
class Completer;
template <typename T>
class ValueListenable;
template <typename T>
class ValueNotifier;

} // namespace base
