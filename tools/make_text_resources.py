import sys
rows = """0 | VolumeEGAttack | Volume EG Attack | 1 | 18 | 0 | 1 | 0 | 3 | float | 28 | 60 |  |
1 | VolumeEGDecay | Volume EG Decay | 2 | 19 | 0 | 1 | 0 | 3 | float | 29 | 61 |  |
2 | VolumeEGSustain | Volume EG Sustain | 3 | 20 | 0 | 1 | 16383 | 3 | float | 30 | 62 |  |
3 | VolumeEGRelease | Volume EG Release | 4 | 21 | 0 | 1 | 0 | 3 | float | 31 | 63 |  |
4 | FilterEGAttack | Filter EG Attack | 5 | 22 | 0 | 1 | 0 | 3 | float | 23 | 55 |  |
5 | FilterEGDecay | Filter EG Decay | 6 | 23 | 0 | 1 | 0 | 3 | float | 24 | 56 |  |
6 | FilterEGSustain | Filter EG Sustain | 7 | 24 | 0 | 1 | 0 | 3 | float | 25 | 57 |  |
7 | FilterEGRelease | Filter EG Release | 8 | 25 | 0 | 1 | 0 | 3 | float | 26 | 58 |  |
8 | VCO1Level | VCO 1 Level | 9 | 26 | 0 | 1 | 8192 | 3 | float | 15 | 47 |  |
9 | VCO2Level | VCO 2 Level | 10 | 27 | 0 | 1 | 0 | 3 | float | 16 | 48 |  |
10 | VCO1Waveform | VCO 1 Waveform | 11 | 28 | 0 | 1 | 0 |  | list A | 70 |  | 64 |
11 | VCO2Waveform | VCO 2 Waveform | 12 | 29 | 0 | 1 | 0 |  | list A | 71 |  | 64 |
12 | VCO2Frequency | VCO2 Frequency | 13 | 30 | 0 | 1 | 8192 | 3 | float | 17 | 49 |  |
13 | VCO2BeatFrequency | VCO2 Beat Frequency | 14 | 31 | 0 | 1 | 8192 | 3 | float | 18 | 50 |  |
14 | VCO2hardSync | VCO2 hard sync | 15 | 32 | 0 | 1 | 0 |  | list B | 80 |  | 64 |
15 | VCOReset | VCO Reset | 16 | 33 | 0 | 1 | 0 |  | list B | 81 |  | 64 |
16 | FilterCutoffFreq | Filter Cutoff Freq. | 17 | 34 | 0 | 1 | 16383 | 3 | float | 19 | 51 |  |
17 | FilterResonance | Filter Resonance | 18 | 35 | 0 | 1 | 0 | 3 | float | 21 | 53 |  |
18 | FilterEGAmount | Filter EG Amount | 19 | 36 | 0 | 1 | 8192 | 3 | float | 22 | 54 |  |
19 | FilterKBAmount | Filter Keyboard Amount | 20 | 37 | 0 | 1 | 4096 | 3 | float | 20 | 52 |  |
20 | FilterVelocitySens | Filter Velocity Sens. | 21 | 38 | 0 | 1 | 64 | 3 | float | 89 |  |  |
21 | VolumeVelocitySens | Volume Velocity Sens. | 22 | 39 | 0 | 1 | 64 | 3 | float | 90 |  |  |
22 | TriggerMode | Trigger Mode | 23 | 40 | 0 | 2 | 0 | 3 | list C | 73 |  | 43 |
23 | Release | Release | 24 | 41 | 0 | 1 | 1 |  | list B | 72 |  | 64 |
24 | KeyPriority | Key Priority | 25 | 42 | 0 | 2 | 0 |  | list D | 91 |  | 43 |
25 | LfoShape | LFo Shape | 26 | 43 | 0 | 5 | 0 |  | list E | 85 |  | 22 |
26 | LFORate | LFO Rate | 27 | 44 | 0 | 1 | 0 | 3 | float | 3 | 35 |  |
27 | LFOClockDivider | LFO clock divider | 28 | 45 | 0 | 20 | 9 |  | list F | 86 |  |  |
28 | LFOMIDISync | LFO MIDI Sync | 29 | 46 | 0 | 1 | 1 |  | list B | 87 |  | 64 |
29 | LFOKBTrigger | LFO KB Trigger | 30 | 47 | 0 | 1 | 1 |  | list B | 82 |  | 64 |
30 | FilterLFOAmount | Filter LFO Amount | 34 | 51 | 0 | 1 | 0 | 3 | float | 12 | 44 |  |
31 | PitchLFOAmount | Pitch LFO Amount | 35 | 52 | 0 | 1 | 0 | 3 | float | 13 | 45 |  |
32 | BendUpAmount | Bend Up Amount | 36 | 53 | 0 | 7 | 2 | 3 | list G | 107 |  | 16 |
33 | BendDownAmount | Bend Down Amount | 37 | 54 | 0 | 7 | 2 | 3 | list G | 108 |  | 16 |
34 | Glide | Glide | 38 | 55 | 0 | 1 | 0 | 0 | list B | 65 |  | 64 |
35 | LegatoGlide | Legato Glide | 39 | 56 | 0 | 1 | 0 | 0 | list B | 83 |  | 64 |
36 | GlideRate | Glide Rate | 40 | 57 | 0 | 1 | 0 | 3 | float | 5 | 37 |  |
37 | GlideType | Glide Type | 41 | 58 | 0 | 2 | 0 |  | list H | 92 |  | 43 |
38 | OutputLevel | VCA Output Level | 58 | 75 | 0 | 1 | 16383 | 3 | float | 7 | 39 |  |
39 | ExtInputLevel | Ext. Input Level | 59 | 76 | 0 | 1 | 8192 | 3 | float | 27 | 59 |  |
40 | ModWheel | Mod Wheel | 65 | 82 | 0 | 1 | 16383 | 3 | float | 1 | 33 |  |
41 | VCO2Only | VCO2 only | 64 | 81 | 0 | 1 | 0 |  | list B | 112 |  | 64 |
42 | VcaEgDelay | Vca Eg Delay | 60 | 77 | 0 | 1 | 0 | 3 | float | 104 |  |  |
43 | VcaEgHold | Vca Eg Hold | 61 | 78 | 0 | 1 | 0 | 3 | float | 106 |  |  |
44 | VcfEgDelay | Vcf Eg Delay | 62 | 79 | 0 | 1 | 0 | 3 | float | 103 |  |  |
45 | VcfEgHold | Vcf Eg Hold | 63 | 80 | 0 | 1 | 0 | 3 | float | 105 |  |  |"""
lists = {
"A": "|Saw| |Square|",
"B": "|Off| |On|",
"C": "|single trigger| |multi-trigger| |EG reset|",
"D": "|Low Note| |High Note| |Last Note|",
"E": "|Triangle| |Square| |Saw| |Ramp| |Sample & Hold| |Filter EG|",
"F": "|4 Bars| |3 Bars| |2 Bars| |1 Bar +1/2| |1 Bar| |1/2D| |1T| |1/2| |1/4D| |1/2T| |1/4| |1/8D| |1/4T| |1/8| |1/16D| |1/8T| |1/16| |1/16T| |1/32| |1/32T| |1/64T| ",
"G": "|off| |2 semi| |3 semi| |4 semi| |5 semi| |7 semi| |12 semi| |24 semi|",
"H": "|Linear Constant Rate| |Linear Constant Time| |Exponential|",
}
cols = ["ID","Name","Description","SysexID","StructureID","Min","Max","Default","Unit","Decimal","Type","Value","MidiCCMSB","MidiCCLSB","MidiStepSize","MidiOffset"]
out = ";".join('"%s"' % c for c in cols) + "\n"
for r in rows.split("\n"):
    f = [x.strip() for x in r.split("|")][:13]
    ID,Name,Desc,Sx,St,Mn,Mx,Df,Dec,Ty,Msb,Lsb,Step = f
    if Ty.startswith("list "): Ty = lists[Ty[5:]]
    vals = [ID,'"%s"'%Name,'"%s"'%Desc,Sx,St,Mn,Mx,Df,"",Dec,'"%s"'%Ty,"",Msb,Lsb,Step,""]
    out += ";".join(vals) + "\n"
b = out.encode()
print("PARAMETERS", len(b))
open(sys.argv[1]+"/PARAMETERS.csv","wb").write(b)

def rng(a,b): return [str(i) for i in range(a,b+1)]
P = [
(0,"RELEASE_MODE",2,0,"Release Mode",0,1,2,["Linked decay/release","Independent decay/release"],"Release Mode"),
(1,"KB_PRIORITY",7,4,"Keyboard Priority",0,3,2,["Low Note","High Note","Last Note","Per Preset"],"Keyboard Priority"),
(3,"PolyVoiceMax",13,6,"Poly Voice Max",0,16,16,["OFF"]+rng(1,16),"Poly Voice Max"),
(2,"PolyVoiceNumber",12,5,"Poly Voice Number",1,16,1,rng(1,16),"Poly Voice Number"),
(4,"KNOB_MODE",3,1,"Knob Mode",0,2,0,["Snap","Pass-Through","Relative"],"Knob Mode"),
(5,"LOAD_PRESET_VOL",11,17,"LOAD_PRESET_VOL",0,1,0,["Off","On"],"Load Preset Volume"),
(6,"LOAD_PRESET_MWHL",26,16,"LOAD_PRESET_MWHL",0,1,1,["Off","On"],"Load Preset Mod Wheel"),
(7,"MIDI_CH_IN",5,2,"MIDI IN Channel",0,15,0,rng(1,16),"MIDI IN Channel"),
(8,"MIDI_CH_OUT",6,3,"MIDI OUT Channel",0,15,0,rng(1,16),"MIDI OUT Channel"),
(9,"SYSEX_ID",14,7,"SYSEX_ID",0,15,1,rng(0,15),"SYSEX_ID"),
(10,"TRIPLETS_ENABLE",16,9,"TRIPLETS_ENABLE",0,1,0,["Off","On"],"TRIPLETS_ENABLE"),
(11,"Program_Change_Send",17,10,"Program Change Send",0,1,0,["Off","On"],"PGM_CHG_RX_TX"),
(12,"Program_Change_Receive",10,20,"Program_Change_Receive",0,1,0,["Off","On"],"Program_Change_Receive"),
(13,"14BIT_OUTPUT",18,11,"14 Bit CC Output",0,1,0,["Off","On"],"14 Bit CC Output"),
(14,"Echo_DIN_USB",22,15,"Echo_DIN_USB",0,1,0,["Off","On"],"Midi Input"),
(15,"MIDI_IN_TRANSPOSE",8,18,"MIDI_IN_TRANSPOSE",0,48,24,rng(-24,24),"MIDI_IN_TRANSPOSE"),
(16,"MIDI_CC_Filter",9,19,"MIDI CC Filter",0,1,1,["Off","On"],"MIDI CC Filter"),
]
hdr = ["ID","Name","StructureID","SysexID","Description","Min","Max","Default","JuceControl","Label","Field","Tooltip"]
q = lambda s: '"' + s.replace('"','""') + '"'
out = '"\ufeffID"' + ";" + ";".join(q(h) for h in hdr[1:]) + "\n"
for (ID,Name,St,Sx,Desc,Mn,Mx,Df,items,Tip) in P:
    label = " ".join('"%s"'%i for i in items)
    out += ";".join([str(ID),q(Name),str(St),str(Sx),q(Desc),str(Mn),str(Mx),str(Df),q("ComboBox"),q(label),q("Hardware"),q(Tip)]) + "\n"
b = out.encode()
print("PREFERENCES", len(b), b[:7].hex())
open(sys.argv[1]+"/PREFERENCES.csv","wb").write(b)

names = ["Keys","Organs","Strings","Bells","Soft Lead","Bright Lead","Res Lead","Sync","Soft Bass","Bright Bass","Res Bass","Sub Bass","Brass","Instruments","Evolution","Motion","Percussion","FX"] + ["User%d"%i for i in range(1,15)]
for sep in ['"/>','" />']:
    out = '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<CATEGORIES>\r\n'
    for i,n in enumerate(names):
        out += '  <CATEGORY%d Name="%s%s\r\n' % (i+1, n, sep)
    out += '</CATEGORIES>\r\n'
    print("CAT", repr(sep), len(out.encode()))
    if sep == '"/>': open(sys.argv[1]+"/PresetCategories.xml","wb").write(out.encode())
