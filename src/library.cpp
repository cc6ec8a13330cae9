// libqxldsdk.so is the sum of the subsystem archives; loading it starts nothing: all work
// begins with QxLd_Init.
