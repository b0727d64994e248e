; Demo: hand the hold mail of the Binkley tree on C: to the other mailer on D:.
; run_demo.sh maps C: to this directory and D: to a fresh output directory.
ADDRESS 2\fidonet
AKA 1:105\altnet
OUTPUTDRIVE D:
BINKLEYPATH C:\BT
LOGFILE D:\HOLDXFER.LOG
