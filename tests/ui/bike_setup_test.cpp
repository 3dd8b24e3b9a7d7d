// The player's bike setup pushed into a bike: the settings' units turned into the bike's.
#include <gtest/gtest.h>
#include <math.h>

#include "race/net_client.h"
#include "sim/bike_world.h"
#include "ui/bike_setup.h"
#include "ui/settings.h"

namespace {

// The settings the case changes, put back afterwards: the other cases of this program ride
// with the defaults.
struct SavedSettings {
  // Entry i here pairs with values[i], and choices[i] with selected[i]; the array sizes and the
  // loop bounds below have to change together.
  SliderWidget *sliders[8] = {
      &setting_roll_limit_angle,           &setting_max_dab_speed,
      &setting_front_sprocket_adjustment,  &setting_rear_sprocket_adjustment,
      &setting_fork_compression_adjustment, &setting_shock_rebound_adjustment,
      &setting_fork_spring_rate_adjustment, &setting_rider_zdamping};
  ChoiceWidget *choices[3] = {&setting_stop_wheelies, &setting_rear_brake, &setting_auto_shift};
  double values[8];
  int selected[3];
  // Read by its initialiser when the object is built, so the guard must be declared before the
  // test writes any setting.
  double falloff = setting_land_damping_falloff.value;
  SavedSettings() {
    for (int i = 0; i < 8; i++) values[i] = sliders[i]->value;
    for (int i = 0; i < 3; i++) selected[i] = choices[i]->selected;
  }
  // Runs however the test body is left, a failed ASSERT included. The arcade switch goes back to
  // 0, not to a value read earlier.
  ~SavedSettings() {
    for (int i = 0; i < 8; i++) sliders[i]->value = values[i];
    for (int i = 0; i < 3; i++) choices[i]->selected = selected[i];
    setting_land_damping_falloff.value = falloff;
    net_no_arcade = 0;
  }
};

TEST(BikeSetup, SettingsReachTheBikeInItsUnits) {
  SavedSettings saved;
  TestField field(5, 4, [](float, float) { return 0.0f; });
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 60, 60);
  const BikeModel &m = bike->model;
  setting_roll_limit_angle.value = 90;
  setting_max_dab_speed.value = 15;
  setting_stop_wheelies.selected = 2;  // Front Only
  setting_rear_brake.selected = 1;
  setting_auto_shift.selected = 0;
  setting_front_sprocket_adjustment.value = -2;
  setting_rear_sprocket_adjustment.value = 1;
  setting_fork_compression_adjustment.value = 0;
  setting_shock_rebound_adjustment.value = 100;
  setting_fork_spring_rate_adjustment.value = 100;
  setting_rider_zdamping.value = 20;
  setting_land_damping_falloff.value = 0.5;
  apply_bike_setup(bike);
  // 90 degrees become pi / 2 radians.
  EXPECT_FLOAT_EQ((float)(M_PI / 2), bike->roll_limit_angle);
  // 15 x 5280 / 3600 = 22.
  EXPECT_FLOAT_EQ(22, bike->max_dab_speed) << "15 mph in ft/s";
  // Apart from the masked direct steering bit the match is exact, so an extra aid such as
  // kAidStopWheelies fails it too.
  EXPECT_EQ(kAidStopStoppies | kAidFrontAntilock | kAidRearAntilock | kAidDabWhenStopped |
                kAidArcade,
            bike->aids & ~kAidDirectSteering);
  // The sprocket settings are added to the model's own sizes before dividing, rear over front.
  EXPECT_FLOAT_EQ((m.rear_sprocket + 1) / (m.front_sprocket - 2), bike->final_drive);
  // A damping setting of 0 gives half the model's base and 100 gives one and a half times it,
  // whereas the spring rate at 100 lands on the model's maximum.
  EXPECT_FLOAT_EQ(0.5f * m.fork_compression_base, bike->fork_compression);
  EXPECT_FLOAT_EQ(1.5f * m.shock_rebound_base, bike->shock_rebound);
  EXPECT_FLOAT_EQ(m.fork_spring_rate_max, bike->fork_spring_rate);
  // 20 is a percentage, hence 0.2; the falloff below passes through unchanged.
  EXPECT_FLOAT_EQ(0.2f, bike->rider_forward_damping);
  EXPECT_FLOAT_EQ(0.5f, bike->landing_damping_falloff);
  // "Yes" stops wheelies and stoppies; a server that forbids arcade physics turns it off.
  setting_stop_wheelies.selected = 1;
  net_no_arcade = 1;
  // The same bike is set up again, so the arcade bit set by the first call has to be cleared, not
  // merely left unset.
  apply_bike_setup(bike);
  EXPECT_EQ(kAidStopWheelies | kAidStopStoppies,
            bike->aids & (kAidStopWheelies | kAidStopStoppies));
  EXPECT_EQ(0, bike->aids & kAidArcade);
  net_no_arcade = 0;
}

}  // namespace
