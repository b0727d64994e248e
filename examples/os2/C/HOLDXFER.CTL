; HOLDXFER.CTL - hand the hold mail over to Plume
REM as it stood on the OS/2 system, unchanged

ADDRESS 2\fidonet
AKA 21\fsxnet
OUTPUTDRIVE D:
BINKLEYPATH C:\BT
LOGFILE C:\LOGS\HOLDXFER.LOG
