[JOBLIST]
JobCount=2
[JOB_1]
Dir=1
IC=1
Startaddress=0
Length=2097152
Filename=C:\My Images\u202.bin
[JOB_2]
Dir=2
IC=3
Startaddress=-2
Length=16384
Filename="e.bin"
