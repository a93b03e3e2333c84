#include "corvane/models/corvane_controller.h"

namespace corvane {

namespace {

constexpr const char* kPetBlue = R"RYX(<app>
  <!-- ======================= PETBLUE ======================= -->
  <!-- An airline for pets, on one screen. Click any tag in the palette to add it here. -->
  <!-- An airline for pets, on one screen. Change a word and the phone follows at once. -->
  <!-- An airline for pets, on one screen. Comments like these render nothing. -->
  <config app_name="petBlue" dark-mode="auto" google_fonts="Barlow Condensed:600"></config>
  <screen style="bg-#DCDBE8 dark:bg-#07063A">
    <main>
      <!-- 01 The bar -->
      <row style="justify-center p-16 pt-48 bg-#010059 bleed-top">
        <p style="font-barlow-condensed font-size-30 text-white">petBlue</p>
      </row>
      <!-- 02 The greeting -->
      <column style="p-16 bg-#010059">
        <p style="font-size-30 font-light text-white">Good morning, Biscuit</p>
        <p style="font-size-16 text-#B9BAE6">Barkley → Pawtucket · Thu, Dec 12</p>
      </column>
      <!-- 03 Quick actions -->
      <row style="justify-evenly p-16">
        <column style="items-center"><icon name="flight"></icon><p style="text-#010059 dark:text-white">Book</p></column>
        <column style="items-center"><icon name="airline_seat_recline_normal"></icon><p style="text-#010059 dark:text-white">Seats</p></column>
        <column style="items-center"><icon name="pets"></icon><p style="text-#010059 dark:text-white">Check in</p></column>
      </row>
      <!-- 04 Featured -->
      <box style="m-16 rounded-lg bg-white dark:bg-#15144F">
        <column style="h-150 justify-center items-center gradient-l-#FFB347-#FF6F61-r rounded-t-lg">
          <icon name="wb_sunny size-lg white"></icon>
          <p style="text-white font-bold font-size-20 text-center">Sunbeam Seats</p>
        </column>
        <column style="p-16">
          <p style="font-bold text-#010059 dark:text-white">A window seat for every cat.</p>
          <p style="text-gray-600 dark:text-#B9BAE6">A sunbeam from gate to gate. Napping encouraged, judging optional.</p>
          <p style="text-blue-600 dark:text-#8FA8FF">How it works</p>
        </column>
      </box>
    </main>
  </screen>
</app>
)RYX";

constexpr const char* kAtlas = R"RYX(<app>
  <!-- ======================= ATLAS ======================= -->
  <!-- A tablet has room: two big numbers, then a row of three. -->
  <config dark-mode="dark"></config>
  <screen style="bg-gray-900">
    <app-bar title="Atlas"></app-bar>
    <main>
      <box style="p-24">
        <h2 style="text-white font-bold">This week</h2>
        <p style="text-gray-400">Four regions, one glance.</p>
        <!-- 01 Two big numbers -->
        <flex column_widths="1 1" style="gap-16 mt-16">
          <box style="p-24 rounded-lg gradient-l-teal-500-blue-600-r">
            <p style="text-white">Visitors</p><h1 style="text-white font-bold">12,480</h1>
          </box>
          <box style="p-24 rounded-lg gradient-l-purple-500-pink-500-r">
            <p style="text-white">Bookings</p><h1 style="text-white font-bold">318</h1>
          </box>
        </flex>
        <!-- 02 A row of three -->
        <flex column_widths="1 1 1" style="gap-16 mt-16">
          <box style="p-16 rounded-lg bg-gray-800"><icon name="north green"></icon><p style="text-white font-bold">North</p></box>
          <box style="p-16 rounded-lg bg-gray-800"><icon name="east amber"></icon><p style="text-white font-bold">East</p></box>
          <box style="p-16 rounded-lg bg-gray-800"><icon name="south teal"></icon><p style="text-white font-bold">South</p></box>
        </flex>
      </box>
    </main>
  </screen>
</app>
)RYX";

constexpr const char* kPulse = R"RYX(<app>
  <!-- ======================= PULSE ======================= -->
  <!-- A watch shows one thing. Black ground, one number, a label. -->
  <config dark-mode="dark"></config>
  <screen style="bg-black">
    <main>
      <box style="p-12 text-center">
        <icon name="favorite size-lg red"></icon>
        <h1 style="text-4xl font-bold text-white">72</h1>
        <p style="text-gray-400 text-sm">bpm</p>
        <box style="p-8 mt-8 bg-gray-800 rounded-lg inline-block">
          <p style="text-white text-sm font-bold">Resting</p>
        </box>
      </box>
    </main>
  </screen>
</app>
)RYX";

constexpr const char* kConsole = R"RYX(<app>
  <!-- ======================= CONSOLE ======================= -->
  <!-- A desktop app: a fixed sidebar sized by its content, and a page that takes the rest. -->
  <config dark-mode="dark"></config>
  <screen style="bg-gray-900">
    <main>
      <flex column_widths="auto 1">
        <!-- 01 The sidebar -->
        <column style="w-220 p-16 bg-gray-800">
          <h3 style="text-white font-bold">Console</h3>
          <p style="text-teal-400 font-bold">Overview</p>
          <p style="text-gray-300">Deploys</p>
          <p style="text-gray-300">Devices</p>
          <p style="text-gray-300">Settings</p>
        </column>
        <!-- 02 The page -->
        <column style="p-24">
          <h2 style="text-white font-bold">Overview</h2>
          <p style="text-gray-400">Everything is green.</p>
          <flex column_widths="1 1 1" style="gap-16 mt-16">
            <box style="p-16 rounded-lg bg-gray-800"><p style="text-gray-400">Uptime</p><h2 style="text-white">99.98%</h2></box>
            <box style="p-16 rounded-lg bg-gray-800"><p style="text-gray-400">Requests</p><h2 style="text-white">1.2M</h2></box>
            <box style="p-16 rounded-lg bg-gray-800"><p style="text-gray-400">Errors</p><h2 style="text-green-400">0</h2></box>
          </flex>
        </column>
      </flex>
    </main>
  </screen>
</app>
)RYX";

} // namespace

const std::vector<SampleApp>& sampleApps() {
    static const std::vector<SampleApp> samples = {
        {"desktop", "Console", "MacBook Air 13", kConsole},
        {"watch", "Pulse", "Pixel Watch", kPulse},
        {"tablet", "Atlas", "iPad mini", kAtlas},
        {"phone", "petBlue", "iPhone 15 Pro", kPetBlue},
    };
    return samples;
}

} // namespace corvane
