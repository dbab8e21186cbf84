// front_panel, the touch-screen program of the host. Its start-up (log, splash, channel records,
// main window) comes with the screens; until then it starts nothing and ends at once.
int main()
{
    return 0;
}
