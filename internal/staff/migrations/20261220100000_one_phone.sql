-- why: a phone for bonuses belongs to one working person, or two people would get bonuses on one
-- guest card; the index has the last word when two cards save one phone at the same moment. A
-- person who left keeps the phone on record, and another may take it.
create unique index people_phone_working on staff.people (phone) where active and phone is not null;
