#pragma once

// Forward declarations of the base layer's public types.
namespace base {

class ChangeNotifier;
class Clock;
class FakeClock;
class Timer;
class Value;
class Regex;
class Worker;
class DynamicLibrary;
class Preferences;
struct Error;
template<typename T> class Task;
template<typename T> class ValueNotifier;

} // namespace base
