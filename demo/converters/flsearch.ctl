C:\BBS\FILES\UTIL 10 Utilities
C:\BBS\FILES\GAMES   10   Games, shareware and freeware
C:\BBS\FILES\COMMS 20 Communications

C:\BBS\FILES\SYSOP 100 Sysop only
