# rules
iptables -I INPUT -s 10.0.0.1 -j DROP
  iptables -I INPUT -s 10.0.0.2 -j DROP
iptables -I INPUT -s 10.0.0.1 -j DROP
IPTABLES -I INPUT -s 10.0.0.1 -j DROP
