// The setup operations that are not built yet: the recall answers failure and logs it, so
// the start-up goes on with the records as they are.
#include <syslog.h>

#include "Scpi_Kavrix.h"
#include "sim_env/sim_env.h"

int Scpi_Kavrix::database_recall(int index)
{
    kavri::syslogMirror(LOG_WARNING, "database_recall of setup %d not built yet", index);
    return ERR_FAILED;
}
