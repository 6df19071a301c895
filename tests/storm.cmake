# A long seeded storm of random input through the main window: on the offscreen platform, on a
# real X server, and offscreen at a fractional scale, where logical and device pixels differ. Each
# run has a seed of its own; tst_storm.cpp tells how to replay a failure.
korvel_add_gui_test(tst_storm SOURCES tst_storm.cpp)
set_property(TEST tst_storm.xvfb APPEND PROPERTY ENVIRONMENT KORVEL_STORM_SEED=2)
if(TEST tst_storm.wayland)
    # Every event takes about three times as long through the Wayland platform of Qt 6.4.
    set_property(TEST tst_storm.wayland APPEND PROPERTY ENVIRONMENT
        KORVEL_STORM_SEED=4 KORVEL_STORM_EVENTS=30000)
endif()

korvel_add_platform_test(tst_storm.offscreen.1.5 offscreen tst_storm
    ENV QT_SCALE_FACTOR=1.5 KORVEL_STORM_SEED=3)
