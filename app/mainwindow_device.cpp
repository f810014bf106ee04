// Device connection, battery and serial number.

#include "mainwindow.h"

void MainWindow::UsbCheckTimerEvent() {}
