/*
 * Defines wiringPiSetup as a call that prepares nothing and answers 0.
 */
#include "wiringPi.h"

int wiringPiSetup(void)
{
    return 0;
}
